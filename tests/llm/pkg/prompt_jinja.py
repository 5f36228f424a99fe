#!/usr/bin/python3
"""Renders a chat template with Jinja2, as transformers does.

usage: prompt_jinja.py FILE.json
FILE.json: {"template": ..., "cases": [{"messages": [...], "add_generation_prompt": bool}, ...]}
Prints a JSON list of the rendered texts, one per case.
"""
import json
import sys

import jinja2

with open(sys.argv[1], encoding="utf-8") as f:
    doc = json.load(f)
env = jinja2.Environment(trim_blocks=True, lstrip_blocks=True)
template = env.from_string(doc["template"])
out = [template.render(messages=c["messages"], add_generation_prompt=c["add_generation_prompt"])
       for c in doc["cases"]]
sys.stdout.write(json.dumps(out, ensure_ascii=False))
