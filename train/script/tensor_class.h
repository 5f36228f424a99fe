// The script class `tenseur` over the autograd engine's Tensor: its
// methods, its two properties, the operators +, -, * (a number on either
// side) and unary minus, and its text form; plus the conversions of
// shapes and tensor lists that the tensor and training packages share.
//
// Every operand and shape a script gives is checked here, before the
// engine is called, so that a script mistake reads as a French message and
// never reaches the engine's own assertions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/api.h"
#include "lang/core.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/script/conversions.h"
#include "train/autograd.h"

namespace varno {

struct TensorBox : HostObject {
  train::TensorRef tensor;
};

// One operand of the arithmetic: a tensor, or a number.
struct Operand {
  bool isTensor = false;
  train::TensorRef tensor;
  float num = 0;
};

// The methods in their documented order, for the packages' documentation.
extern const std::span<const NativeDef> kTenseurMethodes;

Ref<NativeClass> buildTensorClass();
// A new tenseur object holding one more reference to t; nil for none.
Value tenseurV(const train::TensorRef& t);

// A shape given by a script: one integer or a list of integers, each at
// least 1, whose product fits 64 bits.
train::Shape formeDe(Interp& ctx, std::string_view fname, const Value& v);
// "{2, 3}".
std::string formeTexte(const train::Shape& shape);
// A tenseur object or anything toFloat takes; else
// "tenseur " + fname + " : tenseur ou nombre attendu, <type> reçu".
Operand operande(std::string_view fname, const Value& v);
// b has as many elements as a, or one row of a (cols(a) elements); else
// "tenseur " + fname + " : formes incompatibles {a} et {b}".
void verifierDiffusion(const train::Tensor& a, const train::Tensor& b, std::string_view fname);
// The operators' common body: op is '+', '-' or '*'.
Value arith(const ValueList& args, char op);

// The tensor of argument i (a tenseur object), with a new reference.
train::TensorRef checkTenseur(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname);
// The tensors of a list of tenseur objects; a non-table gives none; any
// other item raises fname + " : liste de tenseurs attendue".
std::vector<train::TensorRef> tenseurs(std::string_view fname, const Value& v);

}  // namespace varno
