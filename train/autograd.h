// Tensors of 32-bit floats and the reverse pass that turns a recorded graph
// of operations into the gradients of its leaves.
//
// A `Tensor` is shared by counted references (`TensorRef`, atomic count).
// An operation run while `gradEnabled` holds and one of its inputs requires
// gradients links its output to those inputs (`node`): the output keeps
// its inputs in `parents` and a backward step in `backwardFn`. The step
// receives the output as its argument and holds no reference to it, so a
// graph owns nothing that points back at its outputs: a graph dropped
// without `backward` (an error mid-forward, a forward pass with gradients
// on) is released with its last outside reference, like any other value.
//
// Invariants:
// - `data` is as long as the product of `shape` when made; `backward`
//   empties it (and `grad`) for every interior tensor it has gone through.
// - `grad` is empty or as long as `data` (see `ensureGrad`).
// - A tensor has a backward step exactly when it has parents (a linked
//   output); a leaf has neither.
// - Backward steps only add into their inputs' gradients; operations never
//   write into their inputs' values.
// - Releasing a long chain never recurses: parents are released from a
//   work list (see ~Tensor), so dropping a million-link graph is safe on
//   any stack.
//
// Faults (varno::RuntimeFault): the assertion texts below are constant
// strings that scripts and tests see; sizes raise overflow, range and index
// faults before anything is allocated or linked.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/random.h"

namespace varno::train {

struct Tensor;
using TensorRef = std::shared_ptr<Tensor>;
using Shape = std::vector<int64_t>;
using Floats = std::vector<float>;
// The backward step of a linked output, called with that output. It reads
// out.grad and adds into the gradients of out.parents (or of inputs it
// captured: they are parents too, so capturing them makes no cycle).
using BackwardFn = std::function<void(Tensor& out)>;

struct Tensor {
  Floats data;  // row-major, last dimension fastest
  Floats grad;  // empty until a gradient reaches it
  Shape shape;  // last dimension = column count
  bool requiresGrad = false;
  std::string name;                // may be empty
  std::vector<TensorRef> parents;  // the linking operation's inputs, in order
  BackwardFn backwardFn;           // nil for a leaf

  Tensor() = default;
  Tensor(const Tensor&) = delete;
  Tensor& operator=(const Tensor&) = delete;
  ~Tensor();
};

// Whether operations record the graph, per thread (initially true): a
// thread that computes without recording (a sample, a `sansgradient`)
// never stops another thread's training from linking. Code that clears it
// restores the value it found.
extern thread_local bool gradEnabled;

// Product of the dimensions from 1 (an empty shape gives 1). A negative
// dimension is a range fault, a product beyond 64 bits an overflow fault.
int64_t numel(const Shape& shape);
// Length of t.data: 0 for an interior tensor that `backward` emptied.
int64_t numel(const Tensor& t);
// Last dimension; an index fault for an empty shape.
int64_t cols(const Tensor& t);
// Length of data divided by max(cols, 1); an index fault for an empty shape.
int64_t rows(const Tensor& t);

// True when gradEnabled holds and some non-null input requires gradients.
bool needGrad(std::span<const TensorRef> inputs);
bool needGrad(std::initializer_list<TensorRef> inputs);
// Links out: requiresGrad set, parents = the inputs (nulls kept as given),
// backwardFn = fn.
void node(Tensor& out, std::vector<TensorRef> parents, BackwardFn fn);
// The same linking step under the names other modules use.
inline bool needsGrad(std::span<const TensorRef> inputs) { return needGrad(inputs); }
inline bool needsGrad(std::initializer_list<TensorRef> inputs) { return needGrad(inputs); }
inline void makeNode(Tensor& out, std::vector<TensorRef> parents, BackwardFn fn) {
  node(out, std::move(parents), std::move(fn));
}
// Gives t a zero gradient as long as its data unless it has one already.
void ensureGrad(Tensor& t);
// The index fault of a backward step whose input no longer holds the
// values the step reads or adds into: another graph's `backward` went
// through that input first and emptied it.
[[noreturn]] void emptiedInputFault();
// A null reference where an operation needs a tensor: a range fault naming
// the operation.
void requireTensor(const TensorRef& t, const char* operation);

// The reverse pass from loss: seeds loss.grad with ones, runs every backward
// step of the graph in reverse topological order, empties each interior
// tensor right after its step and finally cuts every link. Leaves keep
// their data and add to the gradients they held. A failing step ends the
// pass at once and leaves the graph linked.
void backward(const TensorRef& loss);
// Sets every element of t.grad to 0 (an empty gradient stays empty).
void zeroGrad(Tensor& t);

TensorRef newTensor(const Shape& shape, bool requiresGrad = false, std::string_view name = {});
TensorRef full(const Shape& shape, float value, bool requiresGrad = false, std::string_view name = {});
TensorRef fromSeq(std::span<const float> values, const Shape& shape, bool requiresGrad = false,
                  std::string_view name = {});
// Standard normal draw (ratio of uniforms) from rng, in doubles.
double gauss(RandomState& rng);
// Elements in index order: float(gauss(rng) * std).
TensorRef randn(const Shape& shape, RandomState& rng, double std, bool requiresGrad = false,
                std::string_view name = {});
TensorRef param(const Shape& shape, RandomState& rng, double std, std::string_view name = {});
// A new leaf with copies of data and shape: no name, gradient or links.
TensorRef detach(const Tensor& t);
// A copy of t.data under another shape of the same element count, linked
// to t when gradEnabled holds and t requires gradients.
TensorRef reshape(const TensorRef& t, const Shape& shape);

}  // namespace varno::train
