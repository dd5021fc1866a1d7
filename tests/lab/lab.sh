#!/usr/bin/env bash
# The network lab: a "computer" namespace with two adapters (main and second, each behind its
# own gateway) and an "internet" namespace holding a name server that answers every name
# with the web server's address, the web server, and the public resolvers' addresses.
# Nothing is created in the machine's own namespace and the lab has no way out.
#
#   lab.sh arriba ID     build lab ID and print its facts as KEY=VALUE lines
#   lab.sh abajo ID      remove everything of lab ID (also half-built ones)
#   lab.sh guardia ID    wait for end of input, then remove lab ID (guards every exit path)
#   lab.sh paquetes ID   stop the capture on the main link and print how many packets it saw
#   lab.sh lista ID      stop the capture on the main link and print the packets it saw
#   lab.sh servicio ID   start the network-service stand-in: whenever a link of the computer
#                        comes up without a default route, it adds one through its gateway,
#                        metric 50
#
# Programs run in the computer (ip netns exec) also see a test user, "prueba" (uid and gid
# 4242), whose home is a folder of the lab.
set -euo pipefail

orden=${1:-}
id=${2:-}
[[ $id =~ ^[a-z0-9]{1,16}$ ]] || { echo "lab: bad lab id '$id'" >&2; exit 2; }
pc="dvl-$id-pc"
red="dvl-$id-in"
dir="/tmp/dvl-$id"
aqui=$(cd "$(dirname "$0")" && pwd)

WEB=198.51.100.80
PRINCIPAL_IP=10.1.0.2 PRINCIPAL_GW=10.1.0.1
SEGUNDA_IP=10.2.0.2 SEGUNDA_GW=10.2.0.1
USUARIO_ID=4242
LINEA=500mbit

esperar() {  # esperar DESCRIPTION COMMAND...: poll up to 10 s
  local desc=$1; shift
  for _ in $(seq 200); do "$@" && return 0; sleep 0.05; done
  echo "lab: timed out waiting for $desc" >&2
  return 1
}

abajo() {
  local ns
  for ns in "$pc" "$red"; do
    [ -e "/run/netns/$ns" ] || continue
    # Root's session records of the worker runs inside it go with it.
    rm -rf "/run/duvanta/sesiones/$(stat -L -c %i "/run/netns/$ns")"
    # A namespace stays alive while a process is inside it: end them first.
    ip netns pids "$ns" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    esperar "processes of $ns to end" bash -c "[ -z \"\$(ip netns pids $ns 2>/dev/null)\" ]" || true
    ip netns del "$ns" 2>/dev/null || true
  done
  rm -rf "/etc/netns/$pc" "$dir"
}

# Only lo and the lab's own links, and no default route but the lab gateways.
comprobar_aislado() {
  local enlaces
  enlaces=$(ip -n "$pc" -o link show | awk -F': ' '{print $2}' | cut -d@ -f1 | sort | tr '\n' ' ')
  [ "$enlaces" = "lo principal segunda " ] || { echo "lab: unexpected links in $pc: $enlaces" >&2; return 1; }
  enlaces=$(ip -n "$red" -o link show | awk -F': ' '{print $2}' | cut -d@ -f1 | sort | tr '\n' ' ')
  [ "$enlaces" = "gw1 gw2 lo " ] || { echo "lab: unexpected links in $red: $enlaces" >&2; return 1; }
  local rutas
  rutas=$(ip -n "$pc" route show default | awk '{print $3}' | sort | tr '\n' ' ')
  [ "$rutas" = "$PRINCIPAL_GW $SEGUNDA_GW " ] || { echo "lab: unexpected default routes: $rutas" >&2; return 1; }
  [ -z "$(ip -n "$red" route show default)" ] || { echo "lab: the internet namespace has a default route" >&2; return 1; }
}

arriba() {
  for ns in "$pc" "$red"; do
    [ ! -e "/run/netns/$ns" ] || { echo "lab: namespace $ns already exists" >&2; exit 1; }
  done
  mkdir -p "$dir"
  ip netns add "$pc"
  ip netns add "$red"
  # IPv6 off before any link exists (tentative addresses would make binds fail for a while).
  for ns in "$pc" "$red"; do
    ip netns exec "$ns" sh -c '[ ! -d /proc/sys/net/ipv6 ] ||
      sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1'
  done
  # The internet drops packets whose source does not belong to the link they came in on, so a
  # packet of the second adapter leaving through the main link never gets an answer. The
  # computer must accept answers on the second link although its best route is the main one.
  ip netns exec "$red" sysctl -qw net.ipv4.conf.all.rp_filter=1 net.ipv4.conf.default.rp_filter=1
  ip netns exec "$pc" sysctl -qw net.ipv4.conf.all.rp_filter=2 net.ipv4.conf.default.rp_filter=2

  ip -n "$pc" link add principal type veth peer name gw1 netns "$red"
  ip -n "$pc" link add segunda type veth peer name gw2 netns "$red"
  ip -n "$pc" link set lo up
  ip -n "$red" link set lo up
  ip -n "$pc" addr add "$PRINCIPAL_IP/24" dev principal
  ip -n "$pc" addr add "$SEGUNDA_IP/24" dev segunda
  ip -n "$red" addr add "$PRINCIPAL_GW/24" dev gw1
  ip -n "$red" addr add "$SEGUNDA_GW/24" dev gw2
  for d in 1.1.1.1 8.8.8.8 "$WEB"; do ip -n "$red" addr add "$d/32" dev lo; done
  for l in principal segunda; do ip -n "$pc" link set "$l" up; done
  for l in gw1 gw2; do ip -n "$red" link set "$l" up; done
  # Each adapter's line has a speed, as a real one does: downloads run at most at LINEA. Without
  # it a download is only as fast as this machine copies memory and over in a few milliseconds.
  for l in gw1 gw2; do
    ip netns exec "$red" tc qdisc add dev "$l" root tbf rate "$LINEA" burst 256kb latency 50ms
  done
  ip -n "$pc" route add default via "$PRINCIPAL_GW" dev principal metric 5
  ip -n "$pc" route add default via "$SEGUNDA_GW" dev segunda metric 9000
  comprobar_aislado

  # Programs run in the computer get its own resolver files, not the machine's: each adapter's
  # network hands out its own name server, as two DHCP servers would.
  mkdir -p "/etc/netns/$pc"
  printf 'nameserver %s\nnameserver %s\n' "$PRINCIPAL_GW" "$SEGUNDA_GW" >"/etc/netns/$pc/resolv.conf"
  printf 'passwd: files\ngroup: files\nhosts: files dns\n' >"/etc/netns/$pc/nsswitch.conf"
  printf '127.0.0.1 localhost %s\n' "$(hostname)" >"/etc/netns/$pc/hosts"
  # The test user exists only inside the computer: its passwd and group are the lab's.
  mkdir -p "$dir/casa"
  chown "$USUARIO_ID:$USUARIO_ID" "$dir/casa"
  { cat /etc/passwd; echo "prueba:x:$USUARIO_ID:$USUARIO_ID:prueba:$dir/casa:/usr/sbin/nologin"; } >"/etc/netns/$pc/passwd"
  { cat /etc/group; echo "prueba:x:$USUARIO_ID:"; } >"/etc/netns/$pc/group"

  ip netns exec "$red" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
    --pid-file= --user=root --address="/#/$WEB" --local=/#/ --log-queries --log-facility="$dir/dns.log" \
    >"$dir/dnsmasq.out" 2>&1 &
  local python=python3
  [ -x /usr/bin/python3 ] && python=/usr/bin/python3
  LAB_CARPETA="$dir" LAB_WEB="$WEB" ip netns exec "$red" "$python" "$aqui/web.py" 80 443 >"$dir/web.out" 2>&1 &
  ip netns exec "$pc" tcpdump -i principal -n -U --immediate-mode -w "$dir/principal.pcap" \
    >/dev/null 2>"$dir/tcpdump.err" &
  echo $! >"$dir/tcpdump.pid"

  esperar "the web server" grep -q listo "$dir/web.out"
  esperar "the name server" bash -c "ip netns exec $red ss -Hlun 'sport = :53' | grep -q 53"
  esperar "the capture" grep -q "listening on" "$dir/tcpdump.err"

  cat <<FIN
ns_pc=$pc
ns_internet=$red
carpeta=$dir
web=$WEB
principal_ip=$PRINCIPAL_IP
principal_gw=$PRINCIPAL_GW
segunda_ip=$SEGUNDA_IP
segunda_gw=$SEGUNDA_GW
usuario_id=$USUARIO_ID
linea=$LINEA
casa=$dir/casa
FIN
}

servicio() {
  [ -e "/run/netns/$pc" ] || { echo "lab: no lab $id" >&2; exit 1; }
  # Runs inside the computer, so removing the lab ends it.
  # As a DHCP client does, it adds the route once each time the link comes up (until the add
  # takes), not whenever the route is missing.
  # The link's carrier counter tells a down and up too quick to be seen between two looks.
  ip netns exec "$pc" bash -c '
    declare -A pendiente visto
    while :; do
      for par in "principal '"$PRINCIPAL_GW"'" "segunda '"$SEGUNDA_GW"'"; do
        set -- $par
        cambios=$(cat "/sys/class/net/$1/carrier_changes" 2>/dev/null || echo 0)
        [ "${visto[$1]:-$cambios}" != "$cambios" ] && pendiente[$1]=si
        visto[$1]=$cambios
        if [ "${pendiente[$1]:-}" = si ] && ip -o link show dev "$1" | grep -q "state UP"; then
          if [ -n "$(ip route show default dev "$1")" ] || ip route add default via "$2" dev "$1" metric 50 2>/dev/null; then
            pendiente[$1]=no
          fi
        fi
      done
      sleep 0.1
    done' </dev/null >/dev/null 2>&1 &
}

parar_captura() {
  local pid
  pid=$(cat "$dir/tcpdump.pid")
  kill -INT "$pid" 2>/dev/null || true
  esperar "the capture to end" bash -c "! kill -0 $pid 2>/dev/null"
}
paquetes() { parar_captura; tcpdump -r "$dir/principal.pcap" -n 2>/dev/null | wc -l; }
lista() { parar_captura; tcpdump -r "$dir/principal.pcap" -n -tt 2>/dev/null; }

case $orden in
  arriba) trap 'abajo' ERR; arriba ;;
  abajo) abajo ;;
  guardia)
    # Holding the lock until the lab is gone lets others wait for the removal.
    exec 9>"/tmp/dvl-$id.lock"
    flock 9
    cat >/dev/null || true
    abajo
    rm -f "/tmp/dvl-$id.lock"
    ;;
  paquetes) paquetes ;;
  lista) lista ;;
  servicio) servicio ;;
  *) echo "usage: lab.sh arriba|abajo|guardia|paquetes|lista|servicio ID" >&2; exit 2 ;;
esac
