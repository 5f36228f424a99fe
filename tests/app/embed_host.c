/* A C host of the embedding API: opens a library written by
 * `kbvarnogen --type bibliotheque` with dlopen and drives it, as a program
 * that embeds the runtime would. Prints every failed check and exits 1 if
 * there was one.
 *
 *   embed_host LIBRARY appels            the calls of tests/app/embed_projet
 *   embed_host LIBRARY init_ok           initialisation succeeds
 *   embed_host LIBRARY init_refusee MSG  initialisation fails with MSG, and
 *                                        keeps failing the same way
 */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "app/embedding.h"

static __typeof__(kbvn_lib_initialiser)* initialiser;
static __typeof__(kbvn_lib_appeler)* appeler;
static __typeof__(kbvn_lib_liberer)* liberer;
static __typeof__(kbvn_lib_erreur)* erreur;
static __typeof__(kbvn_lib_terminer)* terminer;
static __typeof__(kbvn_lib_version)* version;

static int failures;

static void check(int ok, const char* what, const char* got) {
  if (ok) return;
  failures++;
  fprintf(stderr, "ÉCHEC : %s (obtenu : « %s »)\n", what, got ? got : "(NULL)");
}

static void* symbol(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (!p) {
    fprintf(stderr, "symbole absent : %s\n", name);
    exit(1);
  }
  return p;
}

/* Calls `name`; the result must be the JSON text `want`. */
static void expectResult(const char* name, const char* args, const char* want) {
  char* got = appeler(name, args);
  char what[256];
  snprintf(what, sizeof what, "%s(%s) devait donner %s", name ? name : "NULL", args ? args : "NULL", want);
  check(got && strcmp(got, want) == 0, what, got ? got : erreur());
  liberer(got);
}

/* Calls `name`; the call must fail with a last error ending with `tail`. */
static void expectFailure(const char* name, const char* args, const char* tail) {
  char* got = appeler(name, args);
  char what[256];
  snprintf(what, sizeof what, "%s(%s) devait échouer", name ? name : "NULL", args ? args : "NULL");
  check(got == NULL, what, got);
  liberer(got);
  const char* message = erreur();
  size_t n = strlen(message), m = strlen(tail);
  snprintf(what, sizeof what, "erreur de %s : « …%s »", name ? name : "NULL", tail);
  check(n >= m && strcmp(message + n - m, tail) == 0, what, message);
}

/* A second thread: it sees none of the first thread's failures, then has
 * its own. */
static void* otherThread(void* unused) {
  (void)unused;
  check(strcmp(erreur(), "") == 0, "un autre fil n'a pas d'erreur", erreur());
  expectFailure("echouer", "\"fil\"", "principal.prg:23: refusé : fil");
  return NULL;
}

/* Several threads counting at once: the calls run one after the other. */
static void* countingThread(void* unused) {
  (void)unused;
  for (int i = 0; i < 50; i++) liberer(appeler("compter", NULL));
  return NULL;
}

static void calls(void) {
  check(strcmp(version(), "1.7.3") == 0, "version", version());
  check(strcmp(erreur(), "") == 0, "aucune erreur au départ", erreur());

  /* A call before any initialisation initialises first; a second
   * initialisation changes nothing. */
  expectResult("compter", NULL, "1");
  check(initialiser() == 0, "seconde initialisation", erreur());
  expectResult("COMPTER", "", "2");
  expectResult("sommede", "[2, 40]", "42");

  /* Arguments and results. */
  expectResult("echo", "{\"x\": [1, null, 2.5], \"Nom\": \"é\"}", "{\"x\":[1,2.5],\"Nom\":\"é\"}");
  expectResult("echo", "3.0", "3");
  expectResult("echo", "[]", "null");
  expectResult("types", " \n\t ", "\"nul,nul,nul\"");
  expectResult("types", "[1, null, \"a\"]", "\"nombre,nul,chaine\"");
  expectResult("types", "null", "\"nul,nul,nul\"");
  expectResult("types", "[true, {}]", "\"logique,table,nul\"");
  expectResult("rien", NULL, "null");
  /* One value per retourner: several travel as a list. */
  expectResult("deux", NULL, "[12,3]");

  /* Failures leave the interpreter usable. */
  expectFailure("echouer", "[\"mur\"]", "principal.prg:23: refusé : mur");
  expectFailure("absente", NULL, "procédure inconnue : absente");
  expectFailure(NULL, NULL, "procédure inconnue : ");
  check(strcmp(erreur(), "procédure inconnue : ") == 0, "nom NULL", erreur());
  expectFailure("print", NULL, "procédure inconnue : print");  /* built-ins are not searched */
  expectFailure("echo", "[1,", "");
  check(strlen(erreur()) > 0, "message du lecteur JSON", erreur());
  expectFailure("infini", NULL, "json : nombre non représentable");
  expectFailure("quitter", NULL, "systeme.quitter");
  expectResult("compter", NULL, "3");

  /* The last error is per thread. */
  expectFailure("echouer", "\"ici\"", "refusé : ici");
  pthread_t t;
  pthread_create(&t, NULL, otherThread, NULL);
  pthread_join(t, NULL);
  check(strstr(erreur(), "refusé : ici") != NULL, "l'erreur de ce fil reste", erreur());

  pthread_t counters[4];
  for (int i = 0; i < 4; i++) pthread_create(&counters[i], NULL, countingThread, NULL);
  for (int i = 0; i < 4; i++) pthread_join(counters[i], NULL);
  expectResult("compter", NULL, "204");

  /* After a shutdown a call builds a new interpreter and runs the top
   * level again. */
  liberer(NULL);
  terminer();
  terminer();
  expectResult("compter", NULL, "1");
  terminer();
  check(initialiser() == 0, "initialisation après arrêt", erreur());
  expectResult("compter", NULL, "1");
  terminer();
}

/* With EMBED_FICHIER set, the failing top level wrote "fermé proprement"
 * to that file: it must be closed, and so complete, right after the
 * failure, not only when the host exits. */
static void checkClosed(void) {
  const char* path = getenv("EMBED_FICHIER");
  if (!path) return;
  char text[64] = "";
  FILE* f = fopen(path, "r");
  if (f) {
    text[fread(text, 1, sizeof text - 1, f)] = 0;
    fclose(f);
  }
  check(strcmp(text, "fermé proprement") == 0, "fichier fermé après l'échec", text);
}

static void refused(const char* message) {
  for (int i = 0; i < 2; i++) {
    check(initialiser() == 1, "l'initialisation devait échouer", "0");
    check(strcmp(erreur(), message) == 0, message, erreur());
    checkClosed();
  }
  expectFailure("compter", NULL, message);
  terminer();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage : embed_host BIBLIOTHEQUE appels|init_ok|init_refusee [MESSAGE]\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    fprintf(stderr, "dlopen : %s\n", dlerror());
    return 1;
  }
  /* The library must not depend on the folder the host runs in. */
  if (chdir("/") != 0) return 1;
  initialiser = symbol(lib, "kbvn_lib_initialiser");
  appeler = symbol(lib, "kbvn_lib_appeler");
  liberer = symbol(lib, "kbvn_lib_liberer");
  erreur = symbol(lib, "kbvn_lib_erreur");
  terminer = symbol(lib, "kbvn_lib_terminer");
  version = symbol(lib, "kbvn_lib_version");

  if (strcmp(argv[2], "appels") == 0) {
    calls();
  } else if (strcmp(argv[2], "init_ok") == 0) {
    check(initialiser() == 0, "initialisation", erreur());
    terminer();
  } else if (strcmp(argv[2], "init_refusee") == 0 && argc == 4) {
    refused(argv[3]);
  } else {
    fprintf(stderr, "cas inconnu : %s\n", argv[2]);
    return 2;
  }
  return failures ? 1 : 0;
}
