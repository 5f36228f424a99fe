# The chat example: the window opens and the tiny model trains (its
# progress in the window), is saved as GGUF and loaded; a question typed in
# the field gets a streamed answer shown in the discussion.
ex_start
win=$(wait_window '^Discussion avec un mini-mod') || exit 1
wait_painted "$win"
ex_shot llm_entrainement
ex_wait_output '^modèle prêt$' 240
# Beside the program, not in the folder it was started from.
model=$(ex_program_dir)/mini_chat.gguf
ex_wait_file "$model"
[[ ! -e $WORK/mini_chat.gguf ]] || fail "mini_chat.gguf écrit dans le dossier courant"
python3 - "$model" <<'PY' || fail "mini_chat.gguf n'est pas un fichier GGUF"
import struct, sys
with open(sys.argv[1], "rb") as f:
    magic, version = struct.unpack("<4sI", f.read(8))
assert magic == b"GGUF" and version >= 2, (magic, version)
PY
ex_click "$win" 250 478
ex_type "Bonjour"
# Enter, not a click on Envoyer: the default button takes it.
ex_key Return
ex_wait_output '^réponse \([^)]+\) : .' 120
ex_shot llm
ex_close "$win"
ex_wait_exit
[[ $EX_STATUS == 0 ]] || fail "statut de sortie $EX_STATUS"
