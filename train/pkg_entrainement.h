// The script package `entrainement`: byte-level BPE tokenizers, new and
// loaded trainable models, training datasets from texts, files, dialogues
// and JSONL files, the chat template of a tokenizer and the default
// training settings. Its models and datasets are the objects of
// train/script/training_classes.
//
// Invariants:
// - Every argument and option is read before the interpreter lock is left;
//   the engine then runs without touching a script value, and the lock is
//   taken back before any failure is raised.
#pragma once

#include <span>

#include "lang/api.h"

namespace varno {

// The ten functions, then the rows of the objects' methods.
extern const std::span<const NativeDef> kEntrainementFonctions;
extern const std::span<const NativeDef> kEntrainementDocMethodes;

// Registers the package (start-up only, once).
void registerEntrainement();

}  // namespace varno
