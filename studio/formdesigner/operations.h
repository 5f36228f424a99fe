// The canvas operations the GUI package's designer object calls besides the
// canvas's own mouse and keyboard: node paths and lookups, showing a node's
// tab page, the properties an inspector shows, renaming and setting a
// property with checks, and moving the selection among its siblings or out
// of its container. Each change rebuilds the preview. Callers hold the GUI
// lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/propdef.h"
#include "studio/formdesigner/canvas.h"

namespace varno::designer {

// The designer module's own mutex; no operation takes it.
extern std::mutex designerLock;

// Labels from the root down joined by tabs; the root is "formulaire <name>".
std::string pathOfNode(const FormNode* node);
FormNodeP nodeByUid(const FormCanvas& c, std::int64_t uid);
// Brings every tab page on the node's path to the front of its tab control.
void showNode(FormCanvas& c, const FormNode* node);
std::string parentLayoutOf(const FormNode* node);
// The node's properties less "x"/"y" outside "absolue" and "ancrage"
// outside "bordure".
std::vector<PropDef> visibleProps(const FormNode& node);
// An error message, or empty when the node was renamed.
std::string canvasRename(FormCanvas& c, FormNode& node, const std::string& text);
// An error message, or empty when the property was set.
std::string canvasSetProp(FormCanvas& c, FormNode& node, const std::string& key, const std::string& value);
void moveSelected(FormCanvas& c, std::int64_t delta);
void moveOut(FormCanvas& c);

}  // namespace varno::designer
