"""Shows the quoral module tree: every package, its leaves and what each leaf offers."""
import quoral


def main():
    print(quoral.__doc__)
    for package_name in ("element", "math", "optics", "population", "spectrum", "thermodynamics", "transition"):
        package = getattr(quoral, package_name)
        leaves = [name for name in vars(package) if not name.startswith("__")]
        print(f"quoral.{package_name}: {len(leaves)} leaves")
        for leaf_name in leaves:
            leaf = getattr(package, leaf_name)
            names = [name for name in vars(leaf) if not name.startswith("__")]
            print(f"    {leaf_name}: {', '.join(names)}")


if __name__ == "__main__":
    main()
