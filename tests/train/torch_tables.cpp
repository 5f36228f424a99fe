// The one test source that instantiates nlohmann/json (see torch_tables.h).

#include "tests/train/torch_tables.h"

#include <fstream>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace varno::train::testing {

namespace {

// Loads a table in two halves: the JSON manifest becomes cases that hold only offsets and shapes,
// and the .bin file becomes one flat vector of floats. TorchValues::of joins them by slicing that
// vector, so both must come from the same base. Manifest fields are read with at(), so a missing
// key throws instead of leaving a default.
nlohmann::json manifest(const std::string& base) {
  std::ifstream j(base + ".json");
  return nlohmann::json::parse(j);
}

std::map<std::string, TorchArray> arraysOf(const nlohmann::json& arrays) {
  std::map<std::string, TorchArray> out;
  for (const auto& [name, a] : arrays.items())
    out[name] = {a.at("offset").get<size_t>(), a.at("shape").get<std::vector<int64_t>>()};
  return out;
}

}  // namespace

std::vector<float> TorchValues::of(const TorchArray& a) const {
  // Starting from 1 gives a scalar, whose shape is empty, its single float; a zero dimension gives
  // none.
  size_t n = 1;
  for (int64_t d : a.shape) n *= size_t(d);
  // A manifest that names floats the table does not hold is a broken
  // fixture: said so, never read past the values.
  if (a.offset > data.size() || n > data.size() - a.offset)
    throw std::out_of_range("torch table: array beyond the values");
  // Offsets count floats, not bytes: offset 4 with shape {2, 3} copies floats 4 to 9. The check
  // above subtracts only once the offset is known to fit, so the subtraction cannot wrap.
  return {data.begin() + std::ptrdiff_t(a.offset), data.begin() + std::ptrdiff_t(a.offset + n)};
}

TorchValues readTorchValues(const std::string& base) {
  TorchValues v;
  // Opening at the end lets tellg give the file's size in bytes; the seek back to 0 must then come
  // before the read.
  std::ifstream b(base + ".bin", std::ios::binary | std::ios::ate);
  v.data.resize(size_t(b.tellg()) / sizeof(float));
  b.seekg(0);
  b.read(reinterpret_cast<char*>(v.data.data()), std::streamsize(v.data.size() * sizeof(float)));
  return v;
}

std::vector<TorchGradCase> readTorchGradCases(const std::string& base) {
  const nlohmann::json table = manifest(base);
  std::vector<TorchGradCase> out;
  for (const auto& c : table.at("cases"))
    out.push_back(
        {c.at("name").get<std::string>(), arraysOf(c.at("arrays")), c.at("summed").get<std::vector<std::string>>()});
  return out;
}

std::vector<TorchModelCase> readTorchModelCases(const std::string& base) {
  const nlohmann::json table = manifest(base);
  std::vector<TorchModelCase> out;
  // Here the object's keys are the model names, and nlohmann::json iterates them sorted; the
  // gradient cases are an array and keep their written order.
  for (const auto& [name, c] : table.items()) {
    TorchModelCase m;
    m.name = name;
    m.vocab = c.at("vocab").get<int64_t>();
    m.dim = c.at("dim").get<int64_t>();
    m.layers = c.at("layers").get<int64_t>();
    m.heads = c.at("heads").get<int64_t>();
    m.kvHeads = c.at("kv_heads").get<int64_t>();
    m.hidden = c.at("hidden").get<int64_t>();
    m.tied = c.at("tied").get<bool>();
    m.neox = c.at("neox").get<bool>();
    m.ids = c.at("ids").get<std::vector<int64_t>>();
    m.targets = c.at("targets").get<std::vector<int64_t>>();
    m.B = c.at("B").get<int64_t>();
    m.T = c.at("T").get<int64_t>();
    m.loss = c.at("loss").get<double>();
    m.weights = arraysOf(c.at("weights"));
    m.grads = arraysOf(c.at("grads"));
    out.push_back(std::move(m));
  }
  return out;
}

}  // namespace varno::train::testing
