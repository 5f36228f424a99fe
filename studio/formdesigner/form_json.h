// The form model as JSON, and the reading of a form file: the designer
// never parses the generated source, it reads back the model written after
// it on comment lines that begin with "&&§ ".
//
// A node is an object with, in order, "kind", "name", "props" (an object of
// text values), "events" (an array of [event, handler] pairs) and
// "children"; the root adds "code". Every value is a JSON string. What a
// form file brings is checked as it is read: names, events and handlers
// reach the form's source, so a file whose names are not identifiers holds
// no model.
#pragma once

#include <string>

#include "base/json_tree.h"
#include "studio/formdesigner/form_model.h"

namespace varno {

// The node and its subtree; uids are not written.
JsonNode toJson(const FormNode& node);
// The model in the two-space pretty layout, without a final line feed.
std::string modelToJson(const FormModel& model);
// A new subtree linked under parent (null for a root). Lenient like the
// format's reading defaults; nullptr when a "props" is no object or an
// "events" or "children" is no array anywhere in the tree.
FormNodeP fromJson(const JsonNode& value, const FormNodeP& parent);
// The model of a form file's "&&§ " lines, or nullptr when it holds none:
// no such line, JSON that does not parse, a wrong-typed member, a root that
// is not "fenetre", a non-empty name that is not an identifier (a form
// name for the root), or an event or handler that is not one.
FormModelP parseModel(std::string_view text);

}  // namespace varno
