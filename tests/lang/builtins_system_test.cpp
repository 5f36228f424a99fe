// Password, identifier, package and input built-ins, called through a real
// interpreter. Password hashes are checked against Python's hashlib.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/crypto.h"
#include "builtins_fixture.h"
#include "lang/run_limits.h"
#include "tests/pattern.h"
#include "tests/run_limits_scope.h"

using namespace varno;
using namespace varno::testing;

namespace {

std::string txt(const Value& v) { return std::string(v.str()); }

// Standard output of a shell command.
std::string shell(const std::string& cmd) {
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// True when another thread can take the interpreter lock within `wait`
// (it gives the lock back at once).
bool lockFree(const Ref<Interp>& ip, std::chrono::milliseconds wait) {
  auto got = std::make_shared<std::promise<void>>();
  auto future = got->get_future();
  std::thread([ip, got] {
    enter(*ip);
    leave(*ip);
    got->set_value();
  }).detach();
  return future.wait_for(wait) == std::future_status::ready;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hashes and passwords

TEST(PasswordBuiltins, Hachage) {
  Builtins b;
  const std::string empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  EXPECT_EQ(txt(b.call1("hachage", {S("")})), empty);
  EXPECT_EQ(txt(b.call1("hachage", {})), empty);
  EXPECT_EQ(txt(b.call1("hachage", {Value()})), empty);
  EXPECT_EQ(txt(b.call1("hachage", {S("abc")})), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(txt(b.call1("hachage", {I(12)})), txt(b.call1("hachage", {S("12")})));
  // The bytes as the program holds them: UTF-8 text, hashed by Python too.
  EXPECT_EQ(txt(b.call1("hachage", {S("été")})) + "\n",
            shell("python3 -c \"import hashlib; print(hashlib.sha256('été'.encode()).hexdigest())\""));
}

TEST(PasswordBuiltins, HacherEtVerifier) {
  Builtins b;
  const std::string mdp = "mot de passé";
  std::string h1 = txt(b.call1("hachermdp", {S(mdp)}));
  std::string h2 = txt(b.call1("hachermdp", {S(mdp)}));
  EXPECT_NE(h1, h2);
  std::vector<std::string> m;
  ASSERT_TRUE(varno::testing::matchesWhole(h1, "pbkdf2-sha256\\$120000\\$([0-9a-f]{32})\\$([0-9a-f]{64})", &m)) << h1;
  // Python derives the same key from the stored salt.
  std::string py = shell(
      "python3 -c \"import hashlib; print(hashlib.pbkdf2_hmac('sha256', 'mot de passé'.encode(), "
      "bytes.fromhex('" +
      m[1] + "'), 120000).hex())\"");
  EXPECT_EQ(py, m[2] + "\n");

  EXPECT_EQ(show(b.call1("verifiermdp", {S(mdp), S(h1)})), "logique vrai");
  EXPECT_EQ(show(b.call1("verifiermdp", {S(mdp), S(h2)})), "logique vrai");
  EXPECT_EQ(show(b.call1("verifiermdp", {S("autre"), S(h1)})), "logique faux");
  // Only a text is a stored hash; a malformed one is faux, not an error.
  for (const Value& stored : {I(12), Value(), S(""), S("pbkdf2-sha256$0$$"), S(h1 + "$")})
    EXPECT_EQ(show(b.call1("verifiermdp", {S(mdp), stored})), "logique faux") << show(stored);
  EXPECT_EQ(show(b.call1("verifiermdp", {S(mdp)})), "logique faux");
}

TEST(PasswordBuiltins, MdpAleatoire) {
  Builtins b;
  struct LengthCase {
    Value n;
    size_t want;
  };
  const LengthCase cases[] = {{Value(), 16}, {I(3), 8}, {I(20), 20}, {I(500), 128}, {S("12"), 12}};
  for (const LengthCase& c : cases) {
    std::string p = txt(b.call1("mdpaleatoire", c.n.isNil() ? ValueList{} : ValueList{c.n}));
    EXPECT_EQ(p.size(), c.want) << show(c.n);
    EXPECT_EQ(p.find_first_of("lIO01"), std::string::npos) << p;
  }
  EXPECT_EQ(b.errorOf("mdpaleatoire", {N(2.5)}), "argument n°1 invalide pour « mdpaleatoire » (nombre entier attendu)");
}

TEST(IdentifierBuiltins, Uuid) {
  Builtins b;
  const std::string form = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
  std::set<std::string> seen;
  for (int k = 0; k < 200; ++k) {
    std::string id = txt(b.call1("uuid", {}));
    EXPECT_TRUE(varno::testing::matchesWhole(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

// ---------------------------------------------------------------------------
// Packages

TEST(PackageBuiltins, Paquet) {
  Builtins b;
  Value lower = b.call1("paquet", {S("base")});
  ASSERT_EQ(lower.kind, vkTable);
  EXPECT_EQ(lower.t, b.ip->builtins.get());
  EXPECT_EQ(b.call1("paquet", {S("BASE")}).t, lower.t);
  EXPECT_EQ(b.errorOf("paquet", {S("Inconnu")}), "paquet inconnu : Inconnu");
  EXPECT_EQ(b.errorOf("paquet", {}), "paquet inconnu : ");
}

// ---------------------------------------------------------------------------
// Input

TEST(InputBuiltins, SaisirReadsLinesWithoutTheLock) {
  Builtins b;
  std::vector<std::string> prompts;
  std::vector<std::string> lines = {"Alice", ""};
  bool freeWhileWaiting = true;
  b.ip->readLine = [&](const std::string& prompt) -> std::optional<std::string> {
    prompts.push_back(prompt);
    freeWhileWaiting = freeWhileWaiting && lockFree(b.ip, std::chrono::seconds(5));
    if (lines.empty()) return std::nullopt;
    std::string l = lines.front();
    lines.erase(lines.begin());
    return l;
  };
  enter(*b.ip);  // a program runs with the lock held
  std::string out = b.run("a = saisir('Nom : ')\nb = saisir()\nc = saisir(42)\n? a, '[' + b + ']', json(c)\n");
  EXPECT_FALSE(lockFree(b.ip, std::chrono::milliseconds(50))) << "lock not taken back";
  leave(*b.ip);
  EXPECT_EQ(out, "Alice [] null\n");
  EXPECT_EQ(prompts, (std::vector<std::string>{"Nom : ", "", "42"}));
  EXPECT_TRUE(freeWhileWaiting);
}

TEST(InputBuiltins, SaisirTakesTheLockBackOnFailure) {
  Builtins b;
  b.ip->readLine = [](const std::string&) -> std::optional<std::string> { throw std::runtime_error("console fermée"); };
  enter(*b.ip);
  EXPECT_THROW(b.call1("saisir", {S("?")}), std::runtime_error);
  // The failing thread holds the lock again: nobody else can take it.
  bool stolen = lockFree(b.ip, std::chrono::milliseconds(100));
  EXPECT_FALSE(stolen);
  leave(*b.ip);
  if (stolen) enter(*b.ip);  // keep the count balanced for the fixture

  EXPECT_EQ(b.errorOf("saisir", {fnV("f", [](Interp&, const ValueList&) -> ValueList { return {}; })}),
            "argument n°1 invalide pour « saisir » (chaîne attendue, procedure reçu)");
}

// The runtime's own limits derive 120000 iterations (HacherEtVerifier); a
// host that lowers them gets cheap hashes that still verify, and a stored
// hash of more iterations than its ceiling verifies faux without being
// derived in full.
TEST(PasswordBuiltins, RunLimitsBoundThePasswordWork) {
  EXPECT_GE(RunLimits().passwordIterations, kPasswordIterations);
  Builtins b;
  const std::string stored = hashPassword("mdp", 1000);
  {
    RunLimits bounded;
    bounded.passwordIterations = 2;
    ScopedRunLimits scope(bounded);
    std::string h = txt(b.call1("hachermdp", {S("mdp")}));
    EXPECT_EQ(h.substr(0, 16), "pbkdf2-sha256$2$") << h;
    EXPECT_EQ(show(b.call1("verifiermdp", {S("mdp"), S(h)})), "logique vrai");
    EXPECT_EQ(show(b.call1("verifiermdp", {S("mdp"), S(stored)})), "logique faux");
  }
  EXPECT_EQ(show(b.call1("verifiermdp", {S("mdp"), S(stored)})), "logique vrai");
  EXPECT_EQ(txt(b.call1("hachermdp", {S("mdp")})).substr(0, 21), "pbkdf2-sha256$120000$");
}
