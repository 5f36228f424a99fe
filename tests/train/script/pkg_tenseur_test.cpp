// The tenseur package from C++: an operation's output and its script
// backward step must not keep each other alive, and the objects the step
// hands to the script exist only while it runs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "tests/llm/script_fixture.h"
#include "train/pkg_train.h"
#include "train/script/tensor_class.h"

namespace varno::test {
namespace {

struct PkgTenseur : ScriptClasses {
  PkgTenseur() { initTrain(); }

  // The tensor under the object the script last kept.
  std::weak_ptr<train::Tensor> kept() {
    const Value& v = essaiGarde();
    auto* box = v.kind == vkUser && v.u ? dynamic_cast<TensorBox*>(v.u) : nullptr;
    if (!box) {
      ADD_FAILURE() << "pas de tenseur gardé";
      return {};
    }
    return box->tensor;
  }
};

constexpr const char* kRetro =
    "appels = 0\n"
    "procedure retro(r, parents)\n"
    "  appels = appels + 1\n"
    "  parents[1]:ajoutergradient(r:gradient())\n"
    "finprocedure\n"
    "a = tenseur.parametre({3})\n";

// kRetro, then the rest of a program: appended to a string that already
// holds kRetro (g++ 12 at -O2 takes a temporary's operator+ with a literal
// for an overflow of its small buffer when the file is compiled on its own).
std::string withRetro(std::string_view rest) {
  std::string text(kRetro);
  text.append(rest.data(), rest.size());
  return text;
}

TEST_F(PkgTenseur, AnOperationNeverRunBackwardIsFreedWithItsLastReference) {
  run(withRetro("y = tenseur.operation({a}, {1, 2, 3}, {3}, @retro)\nessai_llm.garder(y)\n"));
  std::weak_ptr<train::Tensor> out = kept();
  ASSERT_FALSE(out.expired());
  EXPECT_TRUE(out.lock()->requiresGrad);
  EXPECT_EQ(out.lock()->parents.size(), 1u);
  run("y = nul\nessai_llm.garder(nul)\n");
  EXPECT_TRUE(out.expired());
  // A thousand dropped results leave nothing behind either.
  run("pour i = 1 jusqua 1000\n  y = tenseur.operation({a}, {1, 2, 3}, {3}, @retro)\nsuivant\n"
      "essai_llm.garder(y)\ny = nul\n");
  out = kept();
  run("essai_llm.garder(nul)\n");
  EXPECT_TRUE(out.expired());
  EXPECT_EQ(run("? appels\n"), "0\n");
}

TEST_F(PkgTenseur, TheObjectsGivenToRetroOutliveNothing) {
  // retro keeps its resultat in a global: the output lives on through that
  // object only, and goes with it.
  run(
      withRetro("garde = nul\n"
                "procedure retro2(r, parents)\n  garde = r\n  retro(r, parents)\nfinprocedure\n"
                "y = tenseur.operation({a}, {1, 2, 3}, {3}, @retro2)\n"
                "tenseur.somme(y * 2):retropropager()\n"
                "essai_llm.garder(garde)\n"));
  EXPECT_EQ(run("? appels, joindre(a:gradient(), \" \")\n"), "1 2 2 2\n");
  std::weak_ptr<train::Tensor> out = kept();
  ASSERT_FALSE(out.expired());
  run("y = nul\ngarde = nul\nessai_llm.garder(nul)\n");
  EXPECT_TRUE(out.expired());
}

TEST_F(PkgTenseur, SansGradientRestoresTheSwitchOfItsThreadOnly) {
  ASSERT_TRUE(train::gradEnabled);
  EXPECT_NE(sr.errorOf("procedure f()\n  erreur(\"non\")\nfinprocedure\ntenseur.sansgradient(@f)\n"), "");
  EXPECT_TRUE(train::gradEnabled);
  EXPECT_EQ(run("fonction g()\n  retourner tenseur.sansgradient(@h)\nfinfonction\n"
                "fonction h()\n  retourner tenseur.gradientrequis(tenseur.parametre({1}))\nfinfonction\n"
                "? tenseur.sansgradient(@g), tenseur.gradientrequis(tenseur.parametre({1}))\n"),
            "faux vrai\n");
  EXPECT_TRUE(train::gradEnabled);
}

}  // namespace
}  // namespace varno::test
