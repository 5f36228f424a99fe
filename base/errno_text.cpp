/*
 * Turns failure numbers into short French phrases through two switches. resolverErrorText takes
 * the result of getaddrinfo and hands EAI_SYSTEM on to errnoText, which takes errno values and two
 * numbers of the program's own. Nearly all the texts are constants; only the interrupted save asks
 * other code for its words, and a number without a case is shown as digits.
 */
#include "base/errno_text.h"

#include <netdb.h>

#include <cerrno>

#include "base/file_replace.h"
#include "base/save_mark.h"

namespace varno {

std::string errnoText(int err) {
  switch (err) {
    case ENOSPC: return "plus de place sur le disque";
    case EDQUOT: return "quota de disque dépassé";
    case EFBIG: return "fichier trop grand";
    case EIO: return "erreur d'entrée-sortie";
    case EACCES: return "accès refusé";
    case EPERM: return "opération non permise";
    case EROFS: return "système de fichiers en lecture seule";
    case ENOENT: return "fichier ou dossier introuvable";
    case EISDIR: return "c'est un dossier";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case EEXIST: return "le fichier existe déjà";
    case ENOTEMPTY: return "dossier non vide";
    case ENAMETOOLONG: return "nom de fichier trop long";
    case ELOOP: return "trop de liens symboliques";
    case EXDEV: return "pas sur le même système de fichiers";
    case ETXTBSY: return "fichier exécutable en cours d'utilisation";
    case EBUSY: return "ressource occupée";
    case ESTALE: return "fichier remplacé ou supprimé entre-temps";
    // The program's own number, not the system's: the save code puts it in errno when it meets a
    // link it may not follow, so it reaches the user by the same road as a real errno.
    case kLinkNotFollowed: return "lien symbolique d'un autre utilisateur, non suivi";
    // The one case whose words depend on state outside the argument: without a recorded copy the
    // fixed text is given, otherwise the recorded cause. Ask for the text while that state still
    // belongs to the failure being told.
    case kSaveInterrupted:
      return interruptedSaveCopy().empty() ? "structure du système de fichiers à réparer" : interruptedSaveCause();
    case EMFILE: return "trop de fichiers ouverts par le programme";
    case ENFILE: return "trop de fichiers ouverts sur le système";
    case ENOMEM: return "mémoire insuffisante";
    case EINVAL: return "argument invalide";
    case EBADF: return "descripteur de fichier invalide";
    case EINTR: return "appel interrompu";
    // On Linux EWOULDBLOCK has this same value, so a case of its own would be a duplicate label
    // and not compile.
    case EAGAIN: return "ressource momentanément indisponible";
    case EPIPE: return "tube ou connexion fermé par l'autre bout";
    case ESPIPE: return "déplacement impossible dans ce fichier";
    case ENXIO: return "périphérique ou adresse introuvable";
    case ENODEV: return "périphérique introuvable";
    case ENOEXEC: return "format d'exécutable invalide";
    case E2BIG: return "liste d'arguments trop longue";
    case ECONNREFUSED: return "connexion refusée";
    case ECONNRESET: return "connexion réinitialisée par le correspondant";
    case ECONNABORTED: return "connexion abandonnée";
    case ETIMEDOUT: return "délai d'attente dépassé";
    case EHOSTUNREACH: return "hôte injoignable";
    case EHOSTDOWN: return "hôte hors service";
    case ENETUNREACH: return "réseau injoignable";
    case ENETDOWN: return "réseau hors service";
    case ENOTCONN: return "socket non connecté";
    case EADDRINUSE: return "adresse déjà utilisée";
    case EADDRNOTAVAIL: return "adresse indisponible";
    case EAFNOSUPPORT: return "famille d'adresses non prise en charge";
    case EPROTO: return "erreur de protocole";
    case EMSGSIZE: return "message trop long";
    case ENOTSOCK: return "ce n'est pas un socket";
    // ENOTSUP is the same number on Linux and is covered here too.
    case EOPNOTSUPP: return "opération non prise en charge";
    case ENOSYS: return "fonction non prise en charge par le système";
    case EOVERFLOW: return "valeur trop grande";
    case EDEADLK: return "interblocage évité";
    case ECHILD: return "aucun processus enfant";
    case ESRCH: return "processus introuvable";
    // Keeps the number so that the failure can still be looked up: EDOM, 33 on Linux, gives
    // "erreur système 33". Zero has no special meaning here and gives "erreur système 0".
    default: return "erreur système " + std::to_string(err);
  }
}

std::string resolverErrorText(int rc) {
  switch (rc) {
    // errno is read here, not when the lookup failed, so call this right after getaddrinfo, before
    // any other call can change it.
    case EAI_SYSTEM: return errnoText(errno);
    case EAI_NONAME: return "nom d'hôte inconnu";
#ifdef EAI_NODATA
    // A glibc extension that the headers may leave undefined, hence the #ifdef, as for
    // EAI_ADDRFAMILY below.
    case EAI_NODATA: return "aucune adresse pour ce nom";
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return "aucune adresse IPv4 pour ce nom";
#endif
    case EAI_AGAIN: return "résolution de nom momentanément impossible";
    case EAI_FAIL: return "échec de la résolution de nom";
    case EAI_MEMORY: return "mémoire insuffisante";
    case EAI_FAMILY: return "famille d'adresses non prise en charge";
    case EAI_SERVICE: return "service inconnu";
    // glibc's codes are negative and the sign is kept: EAI_SOCKTYPE, -7, gives "erreur de
    // résolution de nom -7".
    default: return "erreur de résolution de nom " + std::to_string(rc);
  }
}

}  // namespace varno
