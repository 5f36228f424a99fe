// Form source generation: the Varno+ function that builds a designed form
// through the package `interface`, followed by the model as JSON on
// "&&§ " comment lines for the designer to read back.
//
// A pure function of the model and the catalogue. Whatever the model holds
// comes out as data: names, events and handlers are checked to be
// identifiers before anything is written, property values go out only as
// literals, comment text carries no control character, and the
// placeholders of a user kind's constructor are filled in one pass.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "studio/formdesigner/form_model.h"

namespace varno {

// A model that cannot be written as source; the message is French and names
// the node.
struct FormCodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The whole form source, ending with one line feed. Throws FormCodeError,
// naming the node's uid, when a name, an event or a handler could not be
// written as an identifier (or the root's name as a form name).
std::string generateCode(const FormModel& model);
// The expression that creates the node's control.
std::string ctorExpr(const FormNode& node);

}  // namespace varno
