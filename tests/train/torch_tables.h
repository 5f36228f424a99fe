// The tables that tests/train/ref/ wrote with torch, read into plain
// structures: each a manifest (name.json: the cases, and for each array its
// offset and shape in name.bin) beside its float32 values (name.bin).
//
// nlohmann/json's templates cost each file that parses a manifest several
// seconds to compile, in every unity batch holding one: they are
// instantiated in torch_tables.cpp only, compiled once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace varno::train::testing {

// Where an array's values sit in the table's floats, and its shape (a
// train::Shape).
struct TorchArray {
  size_t offset = 0;
  std::vector<int64_t> shape;
};

// A table's float32 values (name.bin, read whole).
struct TorchValues {
  std::vector<float> data;

  // The values of `a`: numel(a.shape) floats from a.offset.
  std::vector<float> of(const TorchArray& a) const;
};

// A case of torch_autograd.json: its arrays by name ("in_x", "out",
// "grad_x"...) and the inputs whose gradients are sums over broadcast rows.
struct TorchGradCase {
  std::string name;
  std::map<std::string, TorchArray> arrays;
  std::vector<std::string> summed;
};

// A model of torch_model.json: its shape, the batch, torch's loss, and each
// weight's values and gradient by the weight's name.
struct TorchModelCase {
  std::string name;
  int64_t vocab = 0, dim = 0, layers = 0, heads = 0, kvHeads = 0, hidden = 0;
  bool tied = false, neox = false;
  std::vector<int64_t> ids, targets;
  int64_t B = 0, T = 0;
  double loss = 0;
  std::map<std::string, TorchArray> weights, grads;
};

// The values of `base` + ".bin".
TorchValues readTorchValues(const std::string& base);

// The cases of `base` + ".json" (torch_autograd), in the file's order.
std::vector<TorchGradCase> readTorchGradCases(const std::string& base);

// The models of `base` + ".json" (torch_model), in their names' order.
std::vector<TorchModelCase> readTorchModelCases(const std::string& base);

}  // namespace varno::train::testing
