// The script face of media/audio; see pkg_audio.h.
//
// Failures: argument errors first, before any work and unwrapped. The
// work of parler, melodie, lire, infos and enregistrer is guarded: the
// language's own errors and stops pass, any other error becomes
// "<function> : <message>". The edits silence and ajouter raise their
// refusals ("son trop long") as they are.
#include "media/pkg_audio.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "base/errors.h"
#include "base/text.h"
#include "lang/interp.h"
#include "lang/without_lock.h"
#include "lang/native_class.h"
#include "lang/native_lists.h"
#include "media/audio/melody.h"
#include "media/audio/phonemes.h"
#include "media/audio/speech.h"

namespace varno {

namespace {

using audio::AudioBuffer;

// The object behind a script's son. It holds the buffer by value, so two son objects do not share
// samples and an edit of one leaves the other alone.
struct SonBox : HostObject {
  AudioBuffer buf;
};

// An edit that refuses a sound too long raises the refusal as it is.
template <class F>
void audioEdit(F&& work) {
  // Only ValueError, the kind used for sizes, is translated; any other exception passes through
  // unchanged.
  try {
    work();
  } catch (const ValueError& e) {
    rtError(e.what());
  }
}

// Returns a reference into the script's own object, so the methods that edit buf change the son
// the script holds, not a copy.
SonBox& sonArg(Interp& ctx, const ValueList& args, int64_t pos, std::string_view fname) {
  return checkUser<SonBox>(ctx, args, pos, fname, "son");
}

// ---------------------------------------------------------------------------
// Functions

ValueList aParler(Interp& ctx, const ValueList& args) {
  // Everything is copied out of the script values before the lock goes.
  const std::string text = checkStr(ctx, args, 1, "parler");
  const LTable* opts = optsArg(args, 2);
  const std::string langue = optField(opts, "langue", "fr");
  const double hauteur = optField(opts, "hauteur", 115.0);
  const double vitesse = optField(opts, "vitesse", 1.0);
  const int64_t frequence = optField(opts, "frequence", int64_t(16000));
  AudioBuffer out;
  std::exception_ptr failure;
  {
    // The synthesis works on the locals above alone. Anything added to this block must stay away
    // from ctx and the script values, because other script threads may run while the lock is
    // released.
    WithoutLock unlocked(ctx);
    try {
      out = audio::speak(text, langue, frequence, hauteur, vitesse);
    } catch (...) {
      // The exception is only stored here: turning it into a script error needs the lock, which
      // comes back when unlocked goes out of scope at the end of the block.
      failure = std::current_exception();
    }
  }
  // The lock is back: the failure may now become a script error.
  if (failure) nativeGuarded("parler : ", [&] { std::rethrow_exception(failure); });
  return {sonV(std::move(out))};
}

// Unlike parler, the rendering keeps the interpreter lock. The third argument is the sample rate.
ValueList aMelodie(Interp& ctx, const ValueList& args) {
  const std::string notation = checkStr(ctx, args, 1, "melodie");
  const double bpm = optNum(ctx, args, 2, "melodie", 120);
  const int64_t frequence = optInt(ctx, args, 3, "melodie", 22050);
  return {sonV(nativeGuarded("melodie : ", [&] { return audio::renderMelody(notation, frequence, bpm); }))};
}

// The default rate equals parler's, so speech made with the defaults is appended without
// resampling; a melodie at its default of 22050 is converted to 16000 on the way in.
ValueList aNouveau(Interp& ctx, const ValueList& args) {
  return {sonV(audio::newAudio(optInt(ctx, args, 1, "nouveau", 16000)))};
}

ValueList aLire(Interp& ctx, const ValueList& args) {
  const std::string path = checkPath(ctx, args, 1, "lire");
  return {sonV(nativeGuarded("lire : ", [&] { return audio::readWav(path); }))};
}

// Goes through readWavInfo and builds no son, so the script gets a plain table of four fields.
ValueList aInfos(Interp& ctx, const ValueList& args) {
  const std::string path = checkPath(ctx, args, 1, "infos");
  const audio::WavInfo info = nativeGuarded("infos : ", [&] { return audio::readWavInfo(path); });
  return {record({{"frequence", intV(info.sampleRate)},
                  {"canaux", intV(info.channels)},
                  {"bits", intV(info.bitsPerSample)},
                  {"duree", numV(info.duration)}})};
}

// Runs outside nativeGuarded, so an error from the transcription reaches the caller without the
// function's name in front.
ValueList aPhonemes(Interp& ctx, const ValueList& args) {
  const std::string text = checkStr(ctx, args, 1, "phonemes");
  const std::string langue = optStr(ctx, args, 2, "phonemes", "fr");
  return {stringsV(audio::textToPhonemes(text, langue))};
}

ValueList aEnlettres(Interp& ctx, const ValueList& args) {
  const int64_t n = checkInt(ctx, args, 1, "enlettres");
  const std::string langue = optStr(ctx, args, 2, "enlettres", "fr");
  // A prefix test: "en", "EN" and "en-GB" choose English, and every other language, "de" included,
  // falls to French.
  const bool english = startsWithIgnoringAsciiCase(langue, "en");
  return {strV(english ? audio::numberToEnglish(n) : audio::numberToFrench(n))};
}

ValueList aFrequencenote(Interp& ctx, const ValueList& args) {
  return {numV(audio::noteFrequency(checkStr(ctx, args, 1, "frequencenote")))};
}

// ---------------------------------------------------------------------------
// Methods of son: each checks its object first, then its arguments, and
// changes the object only once every check has passed.

ValueList sEnregistrer(Interp& ctx, const ValueList& args) {
  SonBox& s = sonArg(ctx, args, 1, "enregistrer");
  const std::string path = checkPath(ctx, args, 2, "enregistrer");
  nativeGuarded("enregistrer : ", [&] { audio::writeWav(path, s.buf); });
  // Returns the path, not the son, so a chain of method calls ends here.
  return {strV(path)};
}

ValueList sSilence(Interp& ctx, const ValueList& args) {
  SonBox& s = sonArg(ctx, args, 1, "silence");
  const double secondes = checkNum(ctx, args, 2, "silence");
  audioEdit([&] { audio::silence(s.buf, secondes); });
  // Handing back the son itself lets a script chain calls, as in s:silence(1):normaliser().
  return {args[0]};
}

ValueList sAjouter(Interp& ctx, const ValueList& args) {
  SonBox& s = sonArg(ctx, args, 1, "ajouter");
  const SonBox& other = sonArg(ctx, args, 2, "ajouter");
  // The other sound is brought to this one's rate, so s keeps its own rate even when it is empty.
  // reechantillonner returns a separate buffer in every case, which is what allows s:ajouter(s):
  // concat does not read from the samples it is extending. If the resampling is refused, s.buf has
  // not been touched yet.
  audioEdit([&] { audio::concat(s.buf, reechantillonner(other.buf, s.buf.sampleRate)); });
  return {args[0]};
}

ValueList sNormaliser(Interp& ctx, const ValueList& args) {
  SonBox& s = sonArg(ctx, args, 1, "normaliser");
  const double crete = optNum(ctx, args, 2, "normaliser", 0.9);
  audio::normalize(s.buf, crete);
  return {args[0]};
}

// sonV takes its buffer by value and receives an lvalue here, so the samples are duplicated; a
// std::move would empty the original son.
ValueList sCopier(Interp& ctx, const ValueList& args) { return {sonV(sonArg(ctx, args, 1, "copier").buf)}; }

// Both the package table and its documentation are built from this array, so an entry added here
// appears in both.
constexpr NativeDef kAudioFns[] = {
    {"parler", "audio.parler(texte[, {langue=\"fr\", hauteur=115, vitesse=1, frequence=16000}])",
     "Synthèse vocale (fr ou en) ; renvoie un son.", aParler},
    {"melodie", "audio.melodie(notation[, bpm=120])", "Mélodie : « C4 E4 G4:2 R » (note+octave[:temps], R = silence).",
     aMelodie},
    {"nouveau", "audio.nouveau([frequence])", "Son vide.", aNouveau},
    {"lire", "audio.lire(chemin)", "Lit un fichier WAV PCM 16 bits.", aLire},
    {"infos", "audio.infos(chemin)", "En-tête d'un WAV : {frequence=, canaux=, bits=, duree=}.", aInfos},
    {"phonemes", "audio.phonemes(texte[, langue])", "Transcription phonétique utilisée par la synthèse.", aPhonemes},
    {"enlettres", "audio.enlettres(n[, langue])", "Nombre écrit en toutes lettres.", aEnlettres},
    {"frequencenote", "audio.frequencenote(note)", "Fréquence d'une note (« A4 » = 440).", aFrequencenote},
};

constexpr NativeDef kSonMethods[] = {
    {"enregistrer", "s:enregistrer(chemin)", "Écrit un fichier WAV (16 bits mono).", sEnregistrer},
    {"silence", "s:silence(secondes)", "Ajoute un silence.", sSilence},
    {"ajouter", "s:ajouter(autre)", "Ajoute un autre son à la suite (rééchantillonné si besoin).", sAjouter},
    {"normaliser", "s:normaliser([crete=0.9])", "Ajuste le volume.", sNormaliser},
    {"copier", "s:copier()", "Copie du son (propriétés : duree, frequence, echantillons).", sCopier},
};

// The getters read the buffer at each access, so duree and echantillons follow the edits. Their
// casts are unchecked and rely on this class being attached to a SonBox, as sonV does.
Ref<NativeClass> buildSoundClass() {
  Ref<NativeClass> c = newNativeClass("son");
  fns(*c->methods, kSonMethods);
  getter(*c, "duree", [](Interp&, HostObject& o) { return numV(audio::duration(static_cast<SonBox&>(o).buf)); });
  getter(*c, "frequence", [](Interp&, HostObject& o) { return intV(static_cast<SonBox&>(o).buf.sampleRate); });
  getter(*c, "echantillons",
         [](Interp&, HostObject& o) { return intV(static_cast<int64_t>(static_cast<SonBox&>(o).buf.samples.size())); });
  return c;
}

}  // namespace

Value sonV(AudioBuffer buf) {
  // One cache per thread, so threads do not share the class object through it.
  static thread_local NativeClassCache cache;
  auto* box = new SonBox;
  box->buf = std::move(buf);
  return wrapBox(cache.get(buildSoundClass), box);
}

AudioBuffer reechantillonner(const AudioBuffer& src, int64_t target) {
  const int64_t r = src.sampleRate;
  const int64_t n = static_cast<int64_t>(src.samples.size());
  if (!(r > 0 && target != r && n > 0)) {
    AudioBuffer copy = src;
    // With a source rate that is not positive, or no samples, the content stays as it is and only
    // the rate changes.
    copy.sampleRate = target;
    return copy;
  }
  AudioBuffer out = audio::newAudio(target);
  const double rd = static_cast<double>(r), td = static_cast<double>(target);
  // The length scales with the rates: 100 samples at 8000 become 200 at 16000. sampleCount comes
  // before the reservation, so a length it refuses costs no memory.
  const int64_t m = audio::sampleCount(static_cast<double>(n) * td / rd);
  audio::reserveSamples(out, m);
  for (int64_t i = 0; i < m; ++i) {
    // Position of output sample i in the source: from 8000 to 16000, i = 3 gives 1.5, halfway
    // between samples 1 and 2.
    const double x = static_cast<double>(i) * rd / td;
    const int64_t k = audio::sampleCount(x);
    // Past the last sample both neighbours are the last one, so the end holds its value: with 100
    // samples doubled, i = 199 falls at 99.5 and takes sample 99 twice.
    const int64_t i0 = std::min(k, n - 1), i1 = std::min(k + 1, n - 1);
    const float f = static_cast<float>(x - static_cast<double>(k));
    out.samples.push_back((1.0f - f) * src.samples[static_cast<size_t>(i0)] + f * src.samples[static_cast<size_t>(i1)]);
  }
  return out;
}

// Builds a new table at each call; the functions in it keep no state between calls.
Value openAudio(Interp&) {
  auto lib = newLib();
  fns(*lib, kAudioFns);
  return tableV(lib);
}

void initPkgAudio() {
  registerPackage({"audio", "Synthèse vocale, mélodies et fichiers WAV", false, openAudio, [] {
                     return docs("audio", {kAudioFns, kSonMethods});
                   }});
}

}  // namespace varno
