#!/usr/bin/env bash
# Soak of the proxy in the network lab (root): the proxy on the lab's second adapter, a
# headless Firefox reloading a heavy page through it, TUNELES (500) idle tunnels held open
# and a bulk download of MIB_BULTO (50) MiB every minute, each checked byte for byte
# (sha256). The proxy's RSS, descriptors and threads are sampled every 10 s into the curve
# (default bench/resistencia.tsv, a one-line summary on top).
#   bench/resistencia.sh [MINUTES (30)] [CURVE]
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "resistencia: run as root (the lab needs it)" >&2; exit 1; }
for programa in firefox-esr curl dnsmasq tcpdump; do
  command -v "$programa" >/dev/null || { echo "resistencia: $programa is missing (scripts/dependencias.sh)" >&2; exit 1; }
done
bench/construir.sh proxy_bench
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
exec "$python" bench/resistencia.py "$PWD/build-bench/proxy_bench" "${2:-bench/resistencia.tsv}" "${1:-30}"
