// The script classes `modele_entrainable` (a trainable transformer) and
// `donnees` (a training dataset), the tables training hands back to
// scripts (model configuration, settings, progress) and the calls that
// training makes back into the interpreter.
//
// Invariants:
// - A box holds one reference to its model or dataset and nothing else;
//   several objects may share one model.
// - Every argument and option of a method is read before the interpreter
//   lock is left; no script value is touched until it is taken back.
// - The training thread takes the lock back only inside the progress and
//   sample calls, and always leaves it again, also on error.
#pragma once

#include <string>

#include "lang/api.h"
#include "lang/core.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "llm/script/conversions.h"
#include "train/dataset.h"
#include "train/nn/model.h"
#include "train/train.h"

namespace varno {

struct TransformerBox : HostObject {
  train::TransformerRef model;
};

struct DatasetBox : HostObject {
  train::DatasetRef data;
};

Value transfoV(const train::TransformerRef& model);
Value donneesV(const train::DatasetRef& data);
train::TransformerRef checkTransfo(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname);
train::DatasetRef checkDonnees(Interp& ctx, const ValueList& args, int64_t i, std::string_view fname);

// The model's configuration as the property `config` shows it.
Value configV(const llm::ModelConfig& c);
// The 17 training settings of cfg, keys in their documented order.
Value reglagesV(const train::TrainConfig& cfg);
// The progress table of a log point; no `validation` key when none was
// measured.
Value logV(const train::TrainLog& log);
// The log line the loop prints for this point.
std::string ligneJournal(const train::TrainLog& log);
// The longest chat example's token count; 0 for a text dataset.
int64_t plusLong(const train::Dataset& data);

// The method rows of the two classes, in documentation order.
extern const std::span<const NativeDef> kModeleMethodes;
extern const std::span<const NativeDef> kDonneesMethodes;

}  // namespace varno
