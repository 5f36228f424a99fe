// The live preview: the form shown with real toolkit controls, built from
// the model by the constructors programs use. `rebuild` throws the whole
// preview away and builds it again; the open page of each tab control is
// kept by node, nothing else carries over.
//
// Preview controls never take input and no script ever sees them: they are
// unfocusable and never enter the toolkit's registry (their id is
// kPreviewId), and a dropped preview has its links cut so that it is freed
// at once. A form file names the images it shows, so an image is loaded
// only from a regular file of bounded size (the toolkit's Image does that).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/core/control.h"
#include "studio/formdesigner/form_model.h"

namespace varno::designer {

class FormCanvas;

// The id of every preview control: below 1, so the toolkit neither lists it
// in its registry nor sends events for it.
inline constexpr std::int64_t kPreviewId = -1;

void rebuild(FormCanvas& c);
// Change of the canvas with an empty text.
void changed(FormCanvas& c);
// The node's new, unattached control.
std::shared_ptr<kbgui::Control> makeControl(const FormNode& node);
void applyCommon(const std::shared_ptr<kbgui::Control>& ctl, const FormNode& node, bool absolute);
void buildChildren(FormCanvas& c, const std::shared_ptr<kbgui::Control>& parent, const FormNode& node);
// Cuts the preview out of the canvas and its controls from each other.
void releasePreview(FormCanvas& c);

// "#" and exactly 6 or 8 hexadecimal digits, blanks around allowed.
bool validColor(const std::string& text);

}  // namespace varno::designer
