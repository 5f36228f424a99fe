/*
 * Exercises the form model in memory: creating nodes, reading and setting properties, walking the
 * tree and binding handlers. Properties and events are ordered lists of string pairs, and a
 * property that is not set is answered from the catalogue's defaults. Children are owned by their
 * parent and point back to it weakly. The last tests fix which texts may serve as handlers, event
 * names and form names.
 */
#include <gtest/gtest.h>

#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_model.h"

namespace varno {
namespace {

TEST(FormModel, NewModelAndUids) {
  // The counter is shared by the whole process, so uids are compared with its value at the start.
  // The root takes before + 1 and the button before + 2; creating another node in between would
  // break the count.
  int64_t before = uidCounter.load();
  FormModelP m = newModel("Clients");
  EXPECT_EQ(m->root->uid, before + 1);
  EXPECT_EQ(m->root->kind, "fenetre");
  EXPECT_EQ(m->root->props, (StringPairs{{"titre", "Formulaire Clients"}}));
  EXPECT_EQ(m->code, "");
  ASSERT_EQ(allNodes(*m).size(), 1u);
  FormNodeP b = newNode("bouton", "btn1");
  EXPECT_EQ(b->uid, before + 2);
  EXPECT_TRUE(b->parent.expired());
}

TEST(FormModel, PropertiesWithDefaults) {
  FormNodeP b = newNode("bouton", "b");
  EXPECT_EQ(getProp(*b, "libelle"), "Bouton");
  EXPECT_EQ(getProp(*b, "visible"), "true");
  EXPECT_EQ(getProp(*b, "inconnue"), "");
  setProp(*b, "libelle", "");  // an own empty value beats the default
  EXPECT_EQ(getProp(*b, "libelle"), "");
  setProp(*b, "x", "3");
  setProp(*b, "libelle", "OK");  // replaced in place
  EXPECT_EQ(b->props, (StringPairs{{"libelle", "OK"}, {"x", "3"}}));
  FormNodeP w = newNode("fenetre", "F");
  EXPECT_EQ(getProp(*w, "visible"), "");  // no common properties on the window
  EXPECT_EQ(getProp(*w, "largeur"), "640");
  // An unknown kind does not fail: it still has a default label.
  EXPECT_EQ(getProp(*newNode("Inconnu", "z"), "libelle"), "Libellé");
}

TEST(FormModel, TruthAndLists) {
  for (const char* t : {"true", " Oui ", "1", "VRAI", "yes", "\toui\n"}) EXPECT_TRUE(isTrue(t)) << t;
  // The whole trimmed word must match, so "vraiment" is not true although it starts like "vrai",
  // and the space inside "o ui" is not removed.
  for (const char* t : {"", "on", "false", "0", "vraiment", "o ui"}) EXPECT_FALSE(isTrue(t)) << t;
  // Items are trimmed and empty ones dropped, so a doubled or trailing semicolon adds nothing.
  EXPECT_EQ(listOf("Un; Deux;;Trois "), (std::vector<std::string>{"Un", "Deux", "Trois"}));
  EXPECT_TRUE(listOf("").empty());
  EXPECT_TRUE(listOf(" ; ;;").empty());
  EXPECT_EQ(listOf("a/b"), (std::vector<std::string>{"a/b"}));
}

TEST(FormModel, TreeWalksAndAncestors) {
  FormModelP m = newModel("F");
  FormNodeP c = newNode("cadre", "c"), x = newNode("bouton", "x"), y = newNode("bouton", "y");
  appendChild(m->root, c);
  appendChild(c, x);
  appendChild(m->root, y);
  std::vector<std::string> order;
  for (const FormNodeP& n : allNodes(*m)) order.push_back(n->name);
  // Parents come before their children, and a whole subtree before the next sibling: "x" inside
  // "c" precedes "y".
  EXPECT_EQ(order, (std::vector<std::string>{"F", "c", "x", "y"}));
  EXPECT_EQ(x->parent.lock(), c);
  // A node counts as its own ancestor, which matters to a caller that wants strict ancestors.
  EXPECT_TRUE(isAncestor(x.get(), x.get()));
  EXPECT_TRUE(isAncestor(m->root.get(), x.get()));
  EXPECT_FALSE(isAncestor(x.get(), c.get()));
  EXPECT_FALSE(isAncestor(y.get(), x.get()));
  EXPECT_FALSE(isAncestor(x.get(), nullptr));
  // The tree is owned from the root down: dropping the model frees it all.
  std::weak_ptr<FormNode> watch = x;
  // These local pointers own their nodes as well, so they must be released before the watch can
  // show that the tree is gone.
  x.reset();
  c.reset();
  y.reset();
  m.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(FormModel, EventsAndHandlers) {
  EXPECT_EQ(eventsOf("fenetre"),
            (std::vector<std::string>{"surouverture", "surfermeture", "surredimension", "surtouchebas"}));
  // An unknown kind falls back to the common events.
  EXPECT_EQ(eventsOf("xyz"), commonEvents());
  EXPECT_EQ(eventsOf("saisie").back(), "sursaisie");

  FormNodeP b = newNode("bouton", "b");
  b->events = {{"surclic", "a"}, {"surfocus", "f1"}, {"surclic", "c"}};  // as read from a file
  EXPECT_EQ(handlerFor(*b, "surclic"), "a");
  EXPECT_EQ(handlerFor(*b, "surentree"), "");
  EXPECT_TRUE(setHandler(*b, "surclic", "nouveau"));
  // Setting a handler removes both earlier "surclic" pairs and appends the new one, so "surfocus"
  // moves to the front.
  EXPECT_EQ(b->events, (StringPairs{{"surfocus", "f1"}, {"surclic", "nouveau"}}));
  // An empty handler unbinds the event instead of being refused as a bad identifier.
  EXPECT_TRUE(setHandler(*b, "surfocus", ""));
  EXPECT_EQ(b->events, (StringPairs{{"surclic", "nouveau"}}));
  // Written into the form's source: no text that is not an identifier.
  EXPECT_FALSE(setHandler(*b, "surclic", "x\nsysteme.executer(\"rm\")"));
  EXPECT_FALSE(setHandler(*b, "sur clic", "h"));
  // A refused call leaves the existing binding as it was.
  EXPECT_EQ(b->events, (StringPairs{{"surclic", "nouveau"}}));
}

TEST(FormModel, NameChecks) {
  struct Case {
    const char* text;
    bool ident;
    bool formName;
  };
  // A form name is a non-empty run of ASCII letters, digits and underscores. An identifier must
  // also start with a letter and not be a reserved word in any case: "Si" fails as one but passes
  // as a form name. "t" is refused while "ta" is accepted.
  const Case cases[] = {
      {"btnOk_2", true, true},   {"Si", false, true},      {"FENETRE", false, true}, {"_a", false, true},
      {"1a", false, true},       {"", false, false},       {"a-b", false, false},    {"si", false, true},
      {"élément", false, false}, {"Suivant", false, true}, {"b\n", false, false},    {"x y", false, false},
      {"1abc", false, true},     {"t", false, true},       {"Not", false, true},     {"ta", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isIdent(c.text), c.ident) << c.text;
    EXPECT_EQ(isFormName(c.text), c.formName) << c.text;
  }
}

}  // namespace
}  // namespace varno
