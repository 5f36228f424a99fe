/*
 * Splits URL text into checked parts and builds URL text from them, with no state and no network
 * access. parseUrl yields a Url or throws HttpError; resolveLocation combines such a Url with a
 * redirect's value and gives text, which needs parseUrl again before its parts can be used.
 * maskedUrl and the encoding pair work on raw text and reject nothing.
 */
#include "packages/net/http_url.h"

#include <cstdint>

#include "base/text.h"
#include "base/unicase.h"

namespace varno {

// The length 3 is given because a plain literal would end at its NUL, and that byte would not be
// searched for.
bool hasBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos; }

Url parseUrl(std::string_view text) {
  if (text.find_first_of("\r\n") != text.npos) throw HttpError("URL refusée (retour chariot ou saut de ligne)");
  size_t sep = text.find("://");
  if (sep == text.npos) throw HttpError("URL invalide");
  std::string scheme = asciiLower(text.substr(0, sep));
  Url u;
  if (scheme == "https")
    u.https = true, u.port = 443;
  else if (scheme != "http")
    throw HttpError("protocole non pris en charge : " + scheme);
  std::string_view rest = text.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  std::string_view path = end == rest.npos ? std::string_view() : rest.substr(end);
  if (size_t hash = path.find('#'); hash != path.npos) path = path.substr(0, hash);
  // The user part goes first, cut at the last '@', so that a colon in a password is not taken for
  // the port's: "u:p@h:81" leaves "h:81".
  if (size_t at = authority.rfind('@'); at != authority.npos) {
    u.userinfo = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  if (size_t colon = authority.rfind(':'); colon != authority.npos) {
    std::string_view digits = authority.substr(colon + 1);
    // "h:" with nothing after the colon keeps the scheme's default port.
    if (!digits.empty()) {
      int64_t port = 0;
      for (char c : digits) {
        // The bound is tested before each multiplication, so a long run of digits cannot overflow:
        // 999999 stops at its sixth digit, while 65536 passes the loop and is refused after it.
        if (c < '0' || c > '9' || port > 65535) throw HttpError("URL invalide (port)");
        port = port * 10 + (c - '0');
      }
      if (port == 0 || port > 65535) throw HttpError("URL invalide (port)");
      u.port = port;
    }
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) throw HttpError("URL invalide (hôte manquant)");
  u.host = std::string(authority);
  // Read as unsigned, bytes from 0x80 up pass; as signed chars they would be negative and count as
  // blanks.
  for (char c : u.host)
    if ((unsigned char)c <= 0x20 || c == 0x7F)
      throw HttpError("URL invalide (blanc ou caractère de contrôle dans l'hôte)");
  u.target = path.empty() ? "/" : path[0] == '?' ? "/" + std::string(path) : std::string(path);
  for (char c : u.target) {
    if (c == ' ' || c == '\0') throw HttpError("URL invalide (espace ou octet nul dans le chemin)");
    // A TAB, VT or DEL would reach the request line, where servers and
    // proxies split or read it differently.
    if ((unsigned char)c < 0x20 || c == 0x7F) throw HttpError("URL invalide (caractère de contrôle dans le chemin)");
  }
  return u;
}

// The URL of a Location value: absolute, scheme-relative, or relative to
// the previous URL (same scheme, host and port).
bool sameOrigin(const Url& a, const Url& b) {
  return a.https == b.https && a.port == b.port && asciiLower(a.host) == asciiLower(b.host);
}

std::string resolveLocation(const Url& from, const std::string& loc) {
  size_t sep = loc.find("://");
  if (sep != loc.npos && loc.find_first_of("/?#") > sep) return loc;
  if (loc.rfind("//", 0) == 0) return std::string(from.https ? "https:" : "http:") + loc;
  if (!loc.empty() && loc[0] == '/') return from.origin() + loc;
  std::string base = from.target.substr(0, from.target.find('?'));
  if (!loc.empty() && loc[0] == '?') return from.origin() + base + loc;
  // Relative to the folder of the old path: from "/a/b?x", "c" gives "/a/c".
  return from.origin() + base.substr(0, base.rfind('/') + 1) + loc;
}

std::string maskedUrl(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == url.npos) return std::string(url);
  size_t start = sep + 3;
  size_t end = url.find_first_of("/?#", start);
  std::string_view authority = url.substr(start, end == url.npos ? url.npos : end - start);
  size_t at = authority.rfind('@');
  if (at == authority.npos) return std::string(url);
  size_t colon = authority.find(':');
  if (colon == authority.npos || colon > at) return std::string(url);
  return std::string(url.substr(0, start + colon + 1)) + "****" + std::string(url.substr(start + at));
}

std::string urlEncode(std::string_view s) {
  static const char* const kHex = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up: 0xC3 gives "%C3".
    unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += char(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string urlDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
      // Decoded bytes are not looked at again: "%2541" gives "%41".
      out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace varno
