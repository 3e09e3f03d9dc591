"""Scrapes a Pixamoor /metrics page and prints its samples as JSON, parsed by the Prometheus
client's own parser: {"type": Content-Type, "status": code, "samples": {"name{k=v,...}": value},
"families": {name: type}}. Arguments: URL [USER PASSWORD]."""
import json
import sys

import requests
from prometheus_client.parser import text_string_to_metric_families

url = sys.argv[1]
auth = (sys.argv[2], sys.argv[3]) if len(sys.argv) > 3 else None
# Only the loopback is asked: no proxy from the environment.
session = requests.Session()
session.trust_env = False
answer = session.get(url, auth=auth, timeout=20)
out = {"type": answer.headers.get("Content-Type"), "status": answer.status_code, "samples": {}, "families": {}}
if answer.status_code == 200 and answer.headers.get("Content-Type", "").startswith("text/plain"):
    for family in text_string_to_metric_families(answer.text):
        out["families"][family.name] = family.type
        for sample in family.samples:
            labels = ",".join("%s=%s" % (k, v) for k, v in sorted(sample.labels.items()))
            out["samples"]["%s{%s}" % (sample.name, labels)] = sample.value
print(json.dumps(out))
