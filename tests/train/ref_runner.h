// Runs a reference script of tests/train/ref with Debian's python3 (which
// has python3-numpy) and scratch files for the data it exchanges.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/random.h"
#include "train/autograd.h"

namespace varno::train::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "train_ref_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp";
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs "python3 script args..."; returns its standard output, and its exit
// status through `status`.
inline std::string runReference(const std::string& script, const std::vector<std::string>& args, int& status) {
  std::string cmd = "/usr/bin/python3 " + std::string(KBVARNO_TEST_TRAIN_REF) + "/" + script;
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    status = -1;
    return "popen";
  }
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

inline void writeFloats(const std::string& path, const std::vector<float>& v) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size() * sizeof(float)));
}

struct Input {
  std::string name;
  Shape shape;
  bool requiresGrad;
};

struct RefCase {
  std::string name;
  std::vector<Input> inputs;
  // Builds the loss from the inputs, by name.
  std::function<TensorRef(std::map<std::string, TensorRef>&)> loss;
};

// Draws each case's inputs (standard normal, from `seed`), builds its loss
// and runs backward; writes the inputs ("in_<name>"), the loss ("out") and
// each gradient ("grad_<name>") into a manifest and runs `script` on it.
// Inputs that do not require gradients must get none. Returns the script's
// output and its exit status through `status`.
inline std::string runCasesAgainst(const std::string& script, const std::vector<RefCase>& cases, int64_t seed,
                                   int& status) {
  ScratchDir dir;
  std::vector<float> raw;
  std::string manifest = "{\"data\": \"" + dir.file("data.f32") + "\", \"cases\": [";
  auto add = [&](std::string& arrays, const std::string& key, const Shape& shape, const std::vector<float>& v) {
    if (arrays.size() > 1) arrays += ", ";
    arrays += "\"" + key + "\": {\"offset\": " + std::to_string(raw.size()) + ", \"shape\": [";
    for (size_t i = 0; i < shape.size(); ++i) arrays += (i ? ", " : "") + std::to_string(shape[i]);
    arrays += "]}";
    raw.insert(raw.end(), v.begin(), v.end());
  };
  RandomState rng = RandomState::seeded(seed);
  for (size_t ci = 0; ci < cases.size(); ++ci) {
    const RefCase& c = cases[ci];
    SCOPED_TRACE(c.name);
    std::map<std::string, TensorRef> v;
    std::string arrays = "{";
    for (const Input& in : c.inputs) {
      v[in.name] = randn(in.shape, rng, 1.0, in.requiresGrad, in.name);
      add(arrays, "in_" + in.name, in.shape, v[in.name]->data);
    }
    TensorRef loss = c.loss(v);
    backward(loss);
    add(arrays, "out", loss->shape, loss->data);
    for (const Input& in : c.inputs) {
      if (!in.requiresGrad) {
        EXPECT_TRUE(v[in.name]->grad.empty()) << in.name;  // nothing reaches a constant
        continue;
      }
      // A scale by 0 still links: the gradient is there, all zeros.
      EXPECT_EQ(v[in.name]->grad.size(), v[in.name]->data.size()) << in.name;
      v[in.name]->grad.resize(v[in.name]->data.size());
      add(arrays, "grad_" + in.name, in.shape, v[in.name]->grad);
    }
    manifest += (ci ? ", " : "") + std::string("{\"name\": \"") + c.name + "\", \"arrays\": " + arrays + "}}";
  }
  manifest += "]}";
  writeFloats(dir.file("data.f32"), raw);
  {
    std::ofstream f(dir.file("manifest.json"));
    f << manifest;
  }
  return runReference(script, {dir.file("manifest.json")}, status);
}

}  // namespace varno::train::testing
