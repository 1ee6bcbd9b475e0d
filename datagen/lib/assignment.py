"""Which cells of a table to fill when only the counts are known: a minimum-cost flow.

`assign(rows, columns, cost)` picks, for every row r, exactly rows[r] cells (r, c) among those
`cost` offers ({(r, c): integer cost}), with between lo and hi cells in column c (columns[c] = (lo, hi)),
at the least total cost. Successive shortest paths with Dijkstra on reduced costs; every unit
goes through one row-column arc, so the flow is the set of filled cells. Deterministic: ties
break on node order.
"""
import heapq

from lib.check import ConstraintError

FORCE = 10 ** 6     # cost that makes a column's lower bound come first


def assign(rows, columns, cost):
    row_ids, col_ids = sorted(rows), sorted(columns)
    S, T = 0, 1 + len(row_ids) + len(col_ids)
    node = {("r", r): 1 + k for k, r in enumerate(row_ids)}
    node.update({("c", c): 1 + len(row_ids) + k for k, c in enumerate(col_ids)})
    n = T + 1
    head = [[] for _ in range(n)]
    to, cap, cst = [], [], []

    def arc(a, b, capacity, c):
        for x, y, k, w in ((a, b, capacity, c), (b, a, 0, -c)):
            head[x].append(len(to))
            to.append(y)
            cap.append(k)
            cst.append(w)

    for r in row_ids:
        arc(S, node[("r", r)], rows[r], 0)
    for (r, c), w in sorted(cost.items()):
        if ("r", r) in node and ("c", c) in node:
            arc(node[("r", r)], node[("c", c)], 1, w)
    for c in col_ids:
        lo, hi = columns[c]
        if lo:
            arc(node[("c", c)], T, lo, -FORCE)
        if hi > lo:
            arc(node[("c", c)], T, hi - lo, 0)
    # Potentials: the graph is layered (source, rows, columns, sink), so one pass in that order.
    pot = [0] * n
    inf = float("inf")
    dist = [inf] * n
    dist[S] = 0
    for layer in ([S], [node[("r", r)] for r in row_ids], [node[("c", c)] for c in col_ids]):
        for u in layer:
            for e in head[u]:
                if cap[e] > 0 and dist[u] + cst[e] < dist[to[e]]:
                    dist[to[e]] = dist[u] + cst[e]
    pot = [d if d < inf else 0 for d in dist]
    need = sum(rows.values())
    sent = 0
    heappush, heappop = heapq.heappush, heapq.heappop
    while sent < need:
        dist = [inf] * n
        prev = [-1] * n
        dist[S] = 0
        heap = [(0, S)]
        while heap:
            d, u = heappop(heap)
            if d > dist[u]:
                continue
            # Costs and potentials are integers: the sums are exact in any order.
            base = d + pot[u]
            for e in head[u]:
                if cap[e] > 0:
                    v = to[e]
                    nd = base + cst[e] - pot[v]
                    if nd < dist[v]:
                        dist[v], prev[v] = nd, e
                        heappush(heap, (nd, v))
        if dist[T] == inf:
            raise ConstraintError(f"no assignment meets the counts ({sent} of {need} cells placed)")
        for v in range(n):
            if dist[v] < inf:
                pot[v] += dist[v]
        # Bottleneck along the path.
        push, v = need - sent, T
        while v != S:
            e = prev[v]
            push = min(push, cap[e])
            v = to[e ^ 1]
        v = T
        while v != S:
            e = prev[v]
            cap[e] -= push
            cap[e ^ 1] += push
            v = to[e ^ 1]
        sent += push
    filled = set()
    for r in row_ids:
        for e in head[node[("r", r)]]:
            if e % 2 == 0 and cap[e] == 0 and to[e] != S:
                filled.add((r, col_ids[to[e] - 1 - len(row_ids)]))
    for c in col_ids:
        lo, hi = columns[c]
        got = sum(1 for _, cc in filled if cc == c)
        if not lo <= got <= hi:
            raise ConstraintError(f"column {c}: {got} cells, not within {lo}..{hi}")
    return filled
