/*
 * Checks that a form model survives being written as JSON and read back from the marked lines of a
 * source text. A helper turns JSON into such lines behind a small function, and a sample tree
 * supplies nesting, handlers and text that needs escaping. The tests pin the exact layout, then
 * the round trip under different indents and line ends. The last two separate input that is
 * repaired while reading from input that yields no model at all.
 */
#include <gtest/gtest.h>

#include "studio/formdesigner/form_json.h"

namespace varno {
namespace {

// The "&&§ " lines of a JSON text.
std::string asFormLines(const std::string& json, const std::string& indent = "") {
  // Ordinary code comes first, so the reader has to pick the JSON lines out of a source text.
  std::string out = "fonction X()\nfinfonction\n";
  size_t pos = 0;
  for (;;) {
    size_t lf = json.find('\n', pos);
    // The piece after the last line feed is written too, before the loop ends: "a\nb" gives two
    // marked lines, and an empty text gives one with nothing after the marker.
    out += indent + "&&\u00a7 " + json.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos) + "\n";
    if (lf == std::string::npos) break;
    pos = lf + 1;
  }
  return out;
}

FormModelP sample() {
  FormModelP m = newModel("Clients");
  m->code = "clients_code";
  FormNodeP c = newNode("cadre", "cad1");
  // Quotes, a line break and non-ASCII letters make the round trip depend on escaping.
  setProp(*c, "titre", "Adresse « ici »\n\"cité\"");
  FormNodeP b = newNode("bouton", "btnOk");
  b->events = {{"surclic", "valider"}, {"surfocus", "entrer"}};
  appendChild(m->root, c);
  appendChild(c, b);
  appendChild(m->root, newNode("saisie", "sai1"));
  return m;
}

TEST(FormJson, LayoutOfTheWriter) {
  FormModelP m = newModel("F");
  appendChild(m->root, newNode("bouton", "b"));
  m->root->events = {{"surouverture", "ouvrir"}};
  // Empty props, events and children stay on one line as {} or []. Just the stored title is
  // written, not the window's other properties that still have their defaults.
  EXPECT_EQ(modelToJson(*m),
            "{\n"
            "  \"kind\": \"fenetre\",\n"
            "  \"name\": \"F\",\n"
            "  \"props\": {\n"
            "    \"titre\": \"Formulaire F\"\n"
            "  },\n"
            "  \"events\": [\n"
            "    [\n"
            "      \"surouverture\",\n"
            "      \"ouvrir\"\n"
            "    ]\n"
            "  ],\n"
            "  \"children\": [\n"
            "    {\n"
            "      \"kind\": \"bouton\",\n"
            "      \"name\": \"b\",\n"
            "      \"props\": {},\n"
            "      \"events\": [],\n"
            "      \"children\": []\n"
            "    }\n"
            "  ],\n"
            "  \"code\": \"\"\n"
            "}");
}

TEST(FormJson, WriteReadWriteIsIdentical) {
  FormModelP m = sample();
  std::string json = modelToJson(*m);
  // The streaming writer lays the model out as the JSON facility does.
  JsonNode tree = toJson(*m->root);
  // toJson covers the node tree alone. The code name belongs to the model, so it is added last,
  // where the writer puts it.
  tree.members.emplace_back("code", JsonNode::string(m->code));
  EXPECT_EQ(json, writeJson(tree, 2));
  for (const std::string& indent : {std::string(), std::string("   "), std::string("\t")}) {
    FormModelP back = parseModel(asFormLines(json, indent));
    ASSERT_TRUE(back) << "indent [" << indent << "]";
    EXPECT_EQ(modelToJson(*back), json);
    EXPECT_EQ(back->code, "clients_code");
    EXPECT_NE(back->root->uid, m->root->uid);  // fresh uids
    FormNodeP b = back->root->children[0]->children[0];
    // The parent link is not in the JSON, so the reader has to rebuild it.
    EXPECT_EQ(b->parent.lock(), back->root->children[0]);
    EXPECT_TRUE(b->props.empty());  // never set stays unset
  }
  // CR and CRLF line ends, and a JSON line emptied to a bare "&&§".
  std::string crlf = asFormLines(json);
  // After the replacement the line feed sits at p + 1. Moving on by 2 steps past it; a step of 1
  // would find the same one again and never end.
  for (size_t p = 0; (p = crlf.find('\n', p)) != std::string::npos; p += 2) crlf.replace(p, 1, "\r\n");
  ASSERT_TRUE(parseModel(crlf));
  std::string cr = asFormLines(json);
  for (char& ch : cr)
    if (ch == '\n') ch = '\r';
  ASSERT_TRUE(parseModel(cr));
  std::string bare = asFormLines("{\n\n\"kind\": \"fenetre\"}");
  size_t at = bare.find("&&\u00a7 \n");
  // The marker line is 6 bytes long: two for "&&", two for the section sign in UTF-8, one space
  // and one line feed.
  bare.replace(at, 6, "&&\u00a7\n");
  EXPECT_TRUE(parseModel(bare));
}

TEST(FormJson, ReadingDefaultsAndSkips) {
  FormModelP m = parseModel(asFormLines(
      R"({"kind": "fenetre", "props": {"largeur": 640, "titre": "T"},
          "events": [["surouverture"], "x", {"a": 1}, ["surfermeture", "fermer", "trop"]],
          "children": ["texte", {"name": "b2", "kind": 3}]})"));
  ASSERT_TRUE(m);
  EXPECT_EQ(m->root->name, "");  // kept on read, refused by generation
  // A value that is not a string, here 640, keeps its key but is read as empty text.
  EXPECT_EQ(m->root->props, (StringPairs{{"largeur", ""}, {"titre", "T"}}));
  // An event needs two leading strings. The one-item list, the plain string and the object are
  // dropped, while the third item "trop" is ignored and its pair kept.
  EXPECT_EQ(m->root->events, (StringPairs{{"surfermeture", "fermer"}}));
  // Unlike bad events, bad children are not dropped: a plain string and a child with a numeric
  // kind both become an "etiquette".
  ASSERT_EQ(m->root->children.size(), 2u);
  EXPECT_EQ(m->root->children[0]->kind, "etiquette");
  EXPECT_EQ(m->root->children[0]->name, "");
  EXPECT_EQ(m->root->children[1]->kind, "etiquette");
  EXPECT_EQ(m->code, "");
  // A line whose section sign is followed by a letter is not a JSON line.
  EXPECT_FALSE(parseModel("&&\u00a7{\"kind\": \"fenetre\"}\n"));
}

TEST(FormJson, NoModel) {
  // Missing sections are fine, but one of the wrong type rejects the whole form, even two levels
  // down. The root must be a "fenetre" object, and the JSON must be complete.
  const char* cases[] = {
      "",
      "fonction X()\nfinfonction\n",
      "&&\u00a7 \n&&\u00a7   \n",
      "&&\u00a7 {\"kind\": \"fenetre\",\n",
      "&&\u00a7 {\"kind\": \"bouton\"}",
      "&&\u00a7 {\"name\": \"F\"}",
      "&&\u00a7 [{\"kind\": \"fenetre\"}]",
      "&&\u00a7 {\"kind\": \"fenetre\", \"props\": []}",
      "&&\u00a7 {\"kind\": \"fenetre\", \"events\": null}",
      "&&\u00a7 {\"kind\": \"fenetre\", \"children\": {}}",
      "&&\u00a7 {\"kind\": \"fenetre\", \"children\": [{\"children\": [{\"props\": \"x\"}]}]}",
      // Names, events and handlers that are not identifiers.
      "&&\u00a7 {\"kind\": \"fenetre\", \"name\": \"F\\nsysteme.executer(1)\"}",
      "&&\u00a7 {\"kind\": \"fenetre\", \"children\": [{\"name\": \"b\\nsysteme.executer(1)\"}]}",
      "&&\u00a7 {\"kind\": \"fenetre\", \"children\": [{\"name\": \"si\"}]}",
      "&&\u00a7 {\"kind\": \"fenetre\", \"events\": [[\"surclic\", \"h()\\nx\"]]}",
      "&&\u00a7 {\"kind\": \"fenetre\", \"events\": [[\"sur clic\", \"h\"]]}",
      "&&\u00a7 {\"kind\": \"fenetre\", \"events\": [[\"surclic\", \"\"]]}",
  };
  for (const char* c : cases) EXPECT_FALSE(parseModel(c)) << c;
  // The root follows the looser rule for form names, so a leading digit is accepted there.
  EXPECT_TRUE(parseModel("&&\u00a7 {\"kind\": \"fenetre\", \"name\": \"1abc\"}"));
}

}  // namespace
}  // namespace varno
