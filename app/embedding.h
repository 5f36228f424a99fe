/* The C interface of the runtime built as the shared library libkbvarno.so:
 * a host program creates the one interpreter of the project the library
 * carries, calls the program's procedures by name with JSON arguments and
 * JSON results, and shuts the interpreter down. These six functions are the
 * only symbols the library exports.
 *
 *   kbvn_lib_initialiser()     installs the project, runs the main file's top
 *                              level; 0 on success or when already done, 1
 *                              on failure (see kbvn_lib_erreur)
 *   kbvn_lib_appeler(nom, json) calls procedure `nom` (any letter case) with
 *                              the arguments of `json` (an array gives one
 *                              argument per element, any other value one
 *                              argument, NULL or blank none); returns the
 *                              results as new compact JSON text (one result:
 *                              its value, several: an array, none: null), or
 *                              NULL on failure. Initialises first if needed.
 *   kbvn_lib_liberer(texte)    frees a text from kbvn_lib_appeler; NULL is
 *                              ignored
 *   kbvn_lib_erreur()          the calling thread's last failure message, ""
 *                              if none; valid until its next failure
 *   kbvn_lib_terminer()        shuts the interpreter down (its closers run);
 *                              a later call builds a new one
 *   kbvn_lib_version()         "1.7.3"
 *
 * Any thread may call them; initialisation, calls and shutdown run one at a
 * time. Valid C, so a C host can include it for the prototypes. */
#pragma once

#define KBVN_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

KBVN_API int kbvn_lib_initialiser(void);
KBVN_API char* kbvn_lib_appeler(const char* nom, const char* arguments);
KBVN_API void kbvn_lib_liberer(char* texte);
KBVN_API const char* kbvn_lib_erreur(void);
KBVN_API void kbvn_lib_terminer(void);
KBVN_API const char* kbvn_lib_version(void);

#ifdef __cplusplus
}
#endif
