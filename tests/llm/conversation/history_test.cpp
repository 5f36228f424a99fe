// History files: the exact document written, loading back whatever the
// loading chat's layout, the lenient readings of roles and values, and
// every refused file leaving the conversation as it was.
#include "llm/conversation/history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/llm/conversation/chat_fixture.h"

namespace varno::llm {
namespace {

using R = ChatRole;

// Checks that a saved conversation has one exact written form and that loading it either replaces
// the system text and messages or, on an error, leaves both alone. Each test gets its own model
// and its own directory, and every history file made here lives in that directory. The member
// order matters: the chat and the path are both built from the model fixture, so it has to be
// declared first. The starting messages carry a quote, a newline, an accented letter and a system
// message in last place, so that escaping and role handling are exercised by a plain save.
struct HistoryFixture : ::testing::Test {
  test::TinyModel m;
  ChatRef chat = newChat(m.model, "Tu es un assistant.", 64, ChatTemplate::chatml, greedySampling(), 4, "fr");
  std::string path = m.dir.file("historique.json");
  void SetUp() override {
    chat->messages = {{R::user, "Bonjour \"toi\"\n"}, {R::assistant, "Salut é"}, {R::system, "note"}};
  }
};

// Compares the file byte for byte, so key order, two-space indentation and the missing newline
// after the last brace are all part of the format. The accented letter is expected as raw UTF-8,
// while the quotes and the newline are escaped.
TEST_F(HistoryFixture, SaveWritesTheIndentedDocumentAndLoadsBack) {
  saveHistory(*chat, path);
  EXPECT_EQ(test::readAll(path),
            "{\n"
            "  \"system\": \"Tu es un assistant.\",\n"
            "  \"template\": \"chatml\",\n"
            "  \"messages\": [\n"
            "    {\n"
            "      \"role\": \"user\",\n"
            "      \"content\": \"Bonjour \\\"toi\\\"\\n\"\n"
            "    },\n"
            "    {\n"
            "      \"role\": \"assistant\",\n"
            "      \"content\": \"Salut é\"\n"
            "    },\n"
            "    {\n"
            "      \"role\": \"system\",\n"
            "      \"content\": \"note\"\n"
            "    }\n"
            "  ]\n"
            "}");
  // An independent reader agrees.
  EXPECT_EQ(test::commandOutput("python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                                "print(d['template'], len(d['messages']), d['messages'][1]['content'])\" '" +
                                path + "'"),
            "chatml 3 Salut é\n");

  // The receiving chat starts with another system text and another layout. Equality after loading
  // therefore shows what was replaced, and the layout that stays raw shows what was not.
  ChatRef other = newChat(m.model, "autre", 64, ChatTemplate::raw, greedySampling(), 4, "fr");
  loadHistory(*other, path);
  EXPECT_EQ(other->system, chat->system);
  EXPECT_EQ(other->messages, chat->messages);
  EXPECT_EQ(other->chatTemplate, ChatTemplate::raw) << "le modèle de dialogue n'est pas lu";

  // With nothing to store, both keys are still written, as an empty array and an empty string. The
  // array matters on reload, because a document without it is refused.
  chat->messages.clear();
  chat->system.clear();
  saveHistory(*chat, path);
  EXPECT_NE(test::readAll(path).find("\"messages\": []"), std::string::npos);
  EXPECT_NE(test::readAll(path).find("\"system\": \"\""), std::string::npos);
}

TEST_F(HistoryFixture, LenientReadings) {
  // A missing or non-string system text keeps the chat's current one, while an empty string is a
  // real value and replaces it. An unknown or non-string role becomes user, and a content of 7 or
  // null becomes an empty text.
  struct Case {
    const char* doc;
    std::string wantSystem;
    std::vector<ChatMessage> want;
  } cases[] = {
      {R"({"messages": [{"role": "assistant", "content": "a"}]})", "Tu es un assistant.", {{R::assistant, "a"}}},
      {R"({"system": 3, "messages": []})", "Tu es un assistant.", {}},
      {R"({"system": "", "messages": []})", "", {}},
      {R"({"system": "S", "template": "inconnu", "extra": 1, "messages": [
          {"role": "User", "content": "u"}, {"role": "tool", "content": "t"}, {"role": 5, "content": 7},
          {"role": "system", "content": null, "x": true}]})",
       "S",
       {{R::user, "u"}, {R::user, "t"}, {R::user, ""}, {R::system, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    // SetUp restores the messages only, so the system text is put back by hand. Otherwise the
    // value loaded by one row would leak into the next and hide whether it was kept.
    SetUp();
    chat->system = "Tu es un assistant.";
    test::writeAll(path, std::string(c.doc));
    loadHistory(*chat, path);
    EXPECT_EQ(chat->system, c.wantSystem);
    EXPECT_EQ(chat->messages, c.want);
  }
}

TEST_F(HistoryFixture, RefusedFilesChangeNothing) {
  // Several rows carry a system text X ahead of the faulty part: a loader that assigned it before
  // checking the messages would fail here. Elements are numbered from 1 in the error, so the bare
  // 3 in second place is element 2. Unlike a value of the wrong type, an absent role or content
  // key is an error.
  struct Case {
    const char* doc;  // nullptr: no file at all
    std::string error;
  } cases[] = {
      {nullptr, "impossible de lire "},
      {"{\"messages\": [", "JSON invalide"},
      {"[1, 2]", "historique invalide : le document n'est pas un objet JSON"},
      {R"({"system": "X"})", "historique invalide : « messages » manque ou n'est pas un tableau"},
      {R"({"system": "X", "messages": {"role": "user"}})",
       "historique invalide : « messages » manque ou n'est pas un tableau"},
      {R"({"system": "X", "messages": [{"role": "user", "content": "a"}, 3]})",
       "historique invalide : l'élément 2 de « messages » n'est pas un objet"},
      {R"({"system": "X", "messages": [{"role": "user", "content": "a"}, {"content": "b"}]})", "key not found: role"},
      {R"({"system": "X", "messages": [{"role": "user"}]})", "key not found: content"},
  };
  const std::string system = chat->system;
  const std::vector<ChatMessage> before = chat->messages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc ? c.doc : "(absent)");
    const std::string file = c.doc ? path : m.dir.file("absent.json");
    if (c.doc) test::writeAll(path, std::string(c.doc));
    const std::string err = test::errorOf([&] { loadHistory(*chat, file); });
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the message, such as a path or parser detail, is left free.
    EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
    EXPECT_EQ(chat->system, system);
    EXPECT_EQ(chat->messages, before);
  }
  EXPECT_THROW(loadHistory(*chat, m.dir.path()), std::exception) << "un dossier";
  EXPECT_EQ(chat->messages, before);
}

// What is not a regular file (a device that never ends, a FIFO that no one
// writes) and a file past the bound are refused before anything is read.
TEST_F(HistoryFixture, OnlyRegularFilesWithinTheBoundAreRead) {
  // Opening a FIFO for reading normally blocks until a writer appears, so a loader that did so
  // before checking the file type would hang here instead of failing.
  const std::string fifo = m.dir.file("tube");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = m.dir.file("gros.json");
  test::writeAll(big, std::string("{\"messages\": []}"));
  // The bound is 16 << 20 = 16777216 bytes, and this file is one byte longer. Growing it with
  // truncate fills the rest with zero bytes.
  ASSERT_EQ(::truncate(big.c_str(), (off_t(16) << 20) + 1), 0);  // sparse: no disk used
  const std::string system = chat->system;
  const std::vector<ChatMessage> before = chat->messages;
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "impossible de lire /dev/zero : ce n'est pas un fichier ordinaire"},
      {fifo, "impossible de lire " + fifo + " : ce n'est pas un fichier ordinaire"},
      {m.dir.path(), "impossible de lire " + m.dir.path() + " : ce n'est pas un fichier ordinaire"},
      {big, "impossible de lire " + big + " : historique trop volumineux (plus de 16 Mo)"},
  };
  for (const auto& [file, error] : cases) {
    EXPECT_EQ(test::errorOf([&] { loadHistory(*chat, file); }), error);
    EXPECT_EQ(chat->system, system);
    EXPECT_EQ(chat->messages, before);
  }
  // Exactly at the bound is a file like any other (here, one that does not parse).
  ASSERT_EQ(::truncate(big.c_str(), off_t(16) << 20), 0);
  // At exactly 16777216 bytes the size check lets the file through. The parser then meets the zero
  // bytes after the closing brace, and its error proves that the content was read.
  EXPECT_EQ(test::errorOf([&] { loadHistory(*chat, big); }).rfind("JSON invalide", 0), 0u);
}

TEST_F(HistoryFixture, SaveReplacesWholeOrReportsTheFailure) {
  // The old content is longer than the new document and made of a letter that the document never
  // contains, so a single z left over would reveal an overwrite without truncation.
  test::writeAll(path, std::string(5000, 'z'));
  saveHistory(*chat, path);
  EXPECT_EQ(test::readAll(path).find('z'), std::string::npos);
  // The parent directory does not exist, so the file cannot be created, and the error must name
  // the full path.
  EXPECT_EQ(test::errorOf([&] { saveHistory(*chat, m.dir.file("manque/h.json")); }),
            "impossible d'écrire " + m.dir.file("manque/h.json"));
}

TEST_F(HistoryFixture, Stats) {
  chat->messages.clear();
  EXPECT_EQ(stats(*chat), "contexte : 0/64 tokens, 0 messages, vitesse moyenne 0.0 tok/s");
  chat->system.clear();  // chatml spells out its markers byte by byte here
  chat->messages = {{R::user, "Q"}};
  // The turn starts from a history that already ends with the user's question and adds the reply,
  // hence 2 messages below.
  GenerationResult r;
  runTurn(*chat, chat->options, r);
  const std::string s = stats(*chat);
  // The token count is read from the context instead of being fixed, since it depends on how the
  // prompt was encoded and how much was generated.
  const std::string want = "contexte : " + std::to_string(nPast(*chat->context)) + "/64 tokens, 2 messages, ";
  EXPECT_EQ(s.rfind(want, 0), 0u) << s;
  EXPECT_NE(s.find(" tok/s"), std::string::npos);
  EXPECT_EQ(s.find("vitesse moyenne 0.0"), std::string::npos) << s;
}

}  // namespace
}  // namespace varno::llm
