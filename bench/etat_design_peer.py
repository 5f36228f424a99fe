# python3's json module on the JSON of a design file, the peer of
# bench/etat_design: one timed step per process, "ms <wall milliseconds>".
#   etat_design_peer.py write FILE   json.dumps(tree, indent=2, ensure_ascii=False)
#   etat_design_peer.py read FILE    json.loads(text)
import json
import sys
import time

mode, path = sys.argv[1], sys.argv[2]
text = open(path, encoding="utf-8").read()
text = text[text.index("[[") + 2:text.rindex("]]")]
if mode == "write":
    tree = json.loads(text)
    t0 = time.perf_counter()
    out = json.dumps(tree, indent=2, ensure_ascii=False)
    ms = (time.perf_counter() - t0) * 1000
else:
    t0 = time.perf_counter()
    tree = json.loads(text)
    ms = (time.perf_counter() - t0) * 1000
    out = text
print("ms %.3f bytes %d" % (ms, len(out.encode("utf-8"))))
