// A form canvas without window or renderer for the designer's tests: the
// preview is built as usual and each test places its controls by hand
// (rects), so that snapping, drops and editing run on known geometry.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gui/core/registry.h"
#include "studio/formdesigner/form_catalogue.h"
#include "studio/formdesigner/form_model.h"
#include "studio/formdesigner/canvas.h"
#include "studio/formdesigner/preview.h"

namespace varno::designer::testing {

// The canvas events seen, in order: "S:name" for Selection, "C" for Change.
inline std::vector<std::string>& seenEvents() {
  static std::vector<std::string> events;
  return events;
}

inline void recordEvent(const kbgui::Control&, kbgui::EventKind kind, const std::string& text) {
  seenEvents().push_back(kind == kbgui::EventKind::Selection ? "S:" + text : "C");
}

// Adds a node under parent with the given properties.
inline FormNodeP addNode(const FormNodeP& parent, const std::string& kind, const std::string& name,
                         std::vector<std::pair<std::string, std::string>> props = {}) {
  FormNodeP n = newNode(kind, name);
  for (auto& [k, v] : props) setProp(*n, k, v);
  appendChild(parent, n);
  return n;
}

struct CanvasFixture : ::testing::Test {
  FormModelP model = newModel("Essai");
  FormCanvasP canvas;
  kbgui::GuiLock hold;

  void SetUp() override {
    initPalette();
    setProp(*model->root, "largeur", "400");
    setProp(*model->root, "hauteur", "300");
    seenEvents().clear();
  }

  // Builds the canvas (after the test has shaped the model).
  FormCanvas& make() {
    canvas = newFormCanvas(model);
    canvas->sink = recordEvent;
    canvas->rect = {0, 0, 520, 426};
    relayout();
    return *canvas;
  }

  // The preview root over the window's content again, after a rebuild.
  void relayout() { canvas->previewRoot->rect = windowRect(*canvas); }

  // Places the node's preview control.
  void place(const FormNodeP& n, double x, double y, double w, double h) {
    kbgui::Control* c = ctlOf(*canvas, n.get());
    ASSERT_NE(c, nullptr) << n->name;
    c->rect = {x, y, w, h};
  }
};

}  // namespace varno::designer::testing
