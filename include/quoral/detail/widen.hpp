// The wider forms of a kernel map its narrower form over one more axis (stages, spatial points).
// This is that mapping, written once.
#pragma once

#include <Eigen/Dense>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "quoral/common.hpp"
#include "quoral/detail/parallel.hpp"

namespace quoral::detail {

// Rough per-point work of a wide form, in ns, from its terms per stage: `per_term` for work
// linear in the terms, `per_pair` for work over every pair of terms. It sets the thread count
// and chunk size of the loop over points (never its results).
template <typename Stages>
double stage_cost(const Stages& stages, double per_term, double per_pair) {
    double cost = 0.0;
    for (const auto& s : stages) {
        const double K = static_cast<double>(s.size());
        cost += per_term * K + per_pair * K * K;
    }
    return cost;
}

// [f(0), f(1), ..., f(n-1)]
template <typename F>
auto map_index(std::size_t n, F&& f) {
    using Result = std::decay_t<decltype(f(std::size_t{0}))>;
    std::vector<Result> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(f(i));
    return out;
}

// The shape of a wide result: the rows and columns of the entry of every point and stage, point
// by point (first[x] is the index in `dims` of point x's first stage). A kernel's shape rule
// gives it from the arguments before any is checked; where they do not fit each other an
// entry's shape is merely what is allocated and freed (see pairs_side).
struct WideShape {
    std::size_t points = 0;
    std::vector<std::size_t> first;
    std::vector<std::pair<Eigen::Index, Eigen::Index>> dims;
};

// WideShape of `points` points of stages(x) stages each, entry (x, z) of shape dims(x, z).
template <typename Stages, typename Dims>
WideShape wide_shape_of(std::size_t points, Stages&& stages, Dims&& dims) {
    WideShape s{points, {}, {}};
    s.first.reserve(points + 1);
    for (std::size_t x = 0; x < points; ++x) {
        s.first.push_back(s.dims.size());
        for (std::size_t z = 0, Z = stages(x); z < Z; ++z) s.dims.push_back(dims(x, z));
    }
    s.first.push_back(s.dims.size());
    return s;
}

// The same with `stages` stages at every point.
template <typename Dims>
WideShape wide_shape(std::size_t points, std::size_t stages, Dims&& dims) {
    return wide_shape_of(points, [stages](std::size_t) { return stages; }, std::forward<Dims>(dims));
}

// The points a wide result is allocated for: X, or none where an argument read point by point
// has fewer entries (the kernel refuses it before it writes, and no result of X's size is
// reserved first).
inline std::size_t points_given(std::size_t X, std::initializer_list<std::size_t> per_point) {
    for (const std::size_t n : per_point)
        if (n < X) return 0;
    return X;
}

// The shape of a wide form of K x K term-pair results, the same at each of `points` points: K
// from the stage's weights, none where the stage's per-pair argument cannot hold K x K.
template <typename Vs, typename Pairs>
WideShape pairs_shape(std::size_t points, const Vs& g_ZK, const Pairs& pairs_ZKK) {
    return wide_shape(points, g_ZK.size(), [&](std::size_t, std::size_t z) {
        const Eigen::Index K = z < pairs_ZKK.size() ? pairs_side(g_ZK[z].size(), pairs_ZKK[z]) : 0;
        return std::pair<Eigen::Index, Eigen::Index>{K, K};
    });
}

// The entries of a wide result that a kernel writes in place: entry (x, z) for point x and stage
// z, a block its caller allocated (in Python, an array NumPy allocates). The kernel writes every
// entry whole, or throws.
template <typename Plain>
class WideOut {
public:
    explicit WideOut(const WideShape& shape) : points_(shape.points), first_(shape.first) {
        entries_.reserve(shape.dims.size());
    }
    // The next entry, in the order of WideShape::dims.
    void add(double* data, Eigen::Index rows, Eigen::Index cols) { entries_.emplace_back(data, rows, cols); }
    std::size_t points() const { return points_; }
    std::size_t stages(std::size_t x) const { return first_[x + 1] - first_[x]; }
    Eigen::Map<Plain>& operator()(std::size_t x, std::size_t z) { return entries_[first_[x] + z]; }

private:
    std::size_t points_;
    std::vector<std::size_t> first_;
    std::vector<Eigen::Map<Plain>> entries_;
};

// The entries of one list of stages that a kernel writes in place: a wide result of one point,
// entry z is out[z].
template <typename Plain>
class StagesOut : public WideOut<Plain> {
public:
    using WideOut<Plain>::WideOut;
    std::size_t size() const { return this->stages(0); }
    Eigen::Map<Plain>& operator[](std::size_t z) { return (*this)(0, z); }
};

// Point x's entries of a wide result, entry z is [z]: the stage list a narrower form writes.
template <typename Plain>
struct PointOut {
    WideOut<Plain>& out;
    std::size_t x;
    Eigen::Map<Plain>& operator[](std::size_t z) { return out(x, z); }
};

// StagesOut's shape: `stages` entries, entry z of shape dims(z).
template <typename Dims>
WideShape stages_shape(std::size_t stages, Dims&& dims) {
    return wide_shape(1, stages, [&](std::size_t, std::size_t z) { return dims(z); });
}

// The shape of a list of ionization rates: one per entry of lists[z] for each stage z but the
// highest, whose entry is empty (no stage above it to ionize to).
template <typename Lists>
WideShape ionizing_stages_shape(const Lists& lists) {
    const std::size_t Z = lists.size();
    return stages_shape(Z, [&](std::size_t z) {
        return std::pair<Eigen::Index, Eigen::Index>{static_cast<Eigen::Index>(z + 1 == Z ? 0 : lists[z].size()), 1};
    });
}

// A list of stages' shape (stages_shape) at each of `points` points.
inline WideShape at_points(std::size_t points, const WideShape& stages) {
    return wide_shape(points, stages.dims.size(), [&](std::size_t, std::size_t z) { return stages.dims[z]; });
}

// A kernel's checks of the result it was handed: `points` points, and `stages` stages at point x
// (at every point).
template <typename Plain>
void require_stages(const WideOut<Plain>& out, std::size_t x, std::size_t stages) {
    if (out.stages(x) != stages)
        invalid_argument("the result has " + std::to_string(out.stages(x)) + " stages at point " + std::to_string(x) +
                         ", " + std::to_string(stages) + " expected");
}
template <typename Plain>
void require_wide(const WideOut<Plain>& out, std::size_t points) {
    if (out.points() != points)
        invalid_argument("the result has " + std::to_string(out.points()) + " points, " + std::to_string(points) +
                         " expected");
}
template <typename Plain>
void require_wide(const WideOut<Plain>& out, std::size_t points, std::size_t stages) {
    require_wide(out, points);
    for (std::size_t x = 0; x < points; ++x) require_stages(out, x, stages);
}

// The returning form of a wide kernel: its entries allocated by `shape`, then filled in place by
// fill(out).
template <typename Plain, typename Fill>
std::vector<std::vector<Plain>> wide_result(const WideShape& shape, Fill&& fill) {
    std::vector<std::vector<Plain>> result(shape.points);
    WideOut<Plain> out(shape);
    for (std::size_t x = 0; x < shape.points; ++x) {
        result[x].resize(shape.first[x + 1] - shape.first[x]);
        for (std::size_t z = 0; z < result[x].size(); ++z) {
            const auto [rows, cols] = shape.dims[shape.first[x] + z];
            result[x][z].resize(rows, cols);
            out.add(result[x][z].data(), rows, cols);
        }
    }
    fill(out);
    return result;
}

// The returning form of a kernel that writes a list of stages in place (see wide_result).
template <typename Plain, typename Fill>
std::vector<Plain> stages_result(const WideShape& shape, Fill&& fill) {
    std::vector<Plain> result(shape.first[1]);
    StagesOut<Plain> out(shape);
    for (std::size_t z = 0; z < result.size(); ++z) {
        const auto [rows, cols] = shape.dims[z];
        result[z].resize(rows, cols);
        out.add(result[z].data(), rows, cols);
    }
    fill(out);
    return result;
}

// f(x) for every x < n over the pool, `cost` as for parallel_map (the same threads and chunks):
// the loop of a wide kernel that writes its entries in place.
template <typename F>
void parallel_each(std::size_t n, double cost, F&& f) {
    parallel_for(
        n, cost, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) f(i);
        },
        min_cost_per_result);
}

}  // namespace quoral::detail
