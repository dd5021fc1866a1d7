#!/usr/bin/env bash
# NetworkManager in the network lab (lab.sh): in the computer's namespace, a system bus of its
# own, a real polkitd with a rule that gives the test user "prueba" what an active desktop user
# has, and a real NetworkManager that manages both adapters with DHCP from a dnsmasq on the
# gateways' side. Everything lives in the lab's namespaces and folder, so removing the lab
# (lab.sh abajo) removes it too; its mounts exist only in a mount namespace of its own.
#
#   lab_nm.sh arriba ID [escritorio]
#                           start it in lab ID and print its facts as KEY=VALUE lines; with
#                           "escritorio" the second adapter's profile does not autoconnect (a
#                           second Wi-Fi or a phone), so it starts disconnected
#   lab_nm.sh renovar ID    wait until NetworkManager has renewed the second adapter's lease once more
#   lab_nm.sh nueva ID      move the second adapter's DHCP reservation to a new address and
#                           gateway, reconnect it and wait until NetworkManager holds them
#   lab_nm.sh otra ID       the same without a reconnection: the device's applied connection is
#                           reapplied with one DHCP setting changed, so its DHCP client starts over
set -euo pipefail

orden=${1:-}
id=${2:-}
forma=${3:-}
[[ $id =~ ^[a-z0-9]{1,16}$ ]] || { echo "lab_nm: bad lab id '$id'" >&2; exit 2; }
pc="dvl-$id-pc"
red="dvl-$id-in"
lab="/tmp/dvl-$id"
dir="$lab/nm"
aqui=$(cd "$(dirname "$0")" && pwd)

PRINCIPAL_IP=10.1.0.2 PRINCIPAL_GW=10.1.0.1
SEGUNDA_IP=10.2.0.2 SEGUNDA_GW=10.2.0.1
NUEVA_IP=10.2.1.2 NUEVA_GW=10.2.1.1
USUARIO_ID=4242
# The main adapter's lease outlives any test, so it sends nothing on its own; the second one
# renews every few seconds.
LEASE_PRINCIPAL=12h
LEASE_SEGUNDA=10m RENOVAR_SEGUNDA=4

esperar() {  # esperar SECONDS DESCRIPTION COMMAND...
  local segundos=$1 desc=$2; shift 2
  for _ in $(seq $((segundos * 20))); do "$@" && return 0; sleep 0.05; done
  echo "lab_nm: timed out waiting for $desc" >&2
  return 1
}

en_pc() { nsenter -t "$(cat "$dir/ancla.pid")" -n -m -u "$@"; }
nmcli_pc() { en_pc env DBUS_SYSTEM_BUS_ADDRESS="unix:path=/run/dbus/system_bus_socket" nmcli "$@"; }

mac() { ip -n "$pc" -o link show dev "$1" | sed -n 's/.*link\/ether \([0-9a-f:]*\).*/\1/p'; }

# An adapter activated by NetworkManager with this address and a default route through this gateway.
conectado() {
  [ "$(nmcli_pc -g GENERAL.STATE device show "$1" 2>/dev/null)" = "100 (connected)" ] || return 1
  # NetworkManager 1.52 shows the lease a moment after it reports the device connected.
  [ "$(nmcli_pc -g IP4.ADDRESS,IP4.GATEWAY device show "$1" 2>/dev/null)" = "$2/24"$'\n'"$3" ] || return 1
  ip -n "$pc" -4 -o addr show dev "$1" | grep -q " $2/24 " || return 1
  ip -n "$pc" route show default dev "$1" | grep -q "via $3 "
}

# An activated adapter with this address alone, whatever its routes (a session keeps the second
# adapter's default route out of the main table).
solo_direccion() {
  [ "$(nmcli_pc -g GENERAL.STATE,IP4.ADDRESS device show "$1" 2>/dev/null)" = "100 (connected)"$'\n'"$2/24" ] || return 1
  [ "$(ip -n "$pc" -4 -o addr show dev "$1" | awk '{print $4}')" = "$2/24" ]
}

ambos() { conectado principal "$PRINCIPAL_IP" "$PRINCIPAL_GW" && conectado segunda "$1" "$2"; }
# The main adapter connected and the second one managed but held disconnected, link up.
principal_sola() {
  conectado principal "$PRINCIPAL_IP" "$PRINCIPAL_GW" &&
    [ "$(nmcli_pc -g GENERAL.STATE device show segunda 2>/dev/null)" = "30 (disconnected)" ]
}

perfil() {  # perfil NAME AUTOCONNECT: a profile as a desktop's installer writes it
  cat <<FIN
[connection]
id=$1
uuid=$(cat /proc/sys/kernel/random/uuid)
type=ethernet
interface-name=$1
autoconnect=$2

[ethernet]

[ipv4]
method=auto
may-fail=false

[ipv6]
method=disabled
FIN
}

# What the NetworkManager policy gives an active local session, for the test user alone.
reglas() {
  local python=python3
  [ -x /usr/bin/python3 ] && python=/usr/bin/python3
  "$python" "$aqui/nm/reglas_polkit.py"
}

arriba() {
  [ -e "/run/netns/$pc" ] || { echo "lab_nm: no lab $id" >&2; exit 1; }
  [ ! -e "$dir" ] || { echo "lab_nm: already started in lab $id" >&2; exit 1; }
  mkdir -p "$dir"/{bus,reglas,acciones,etc/conf.d,etc/system-connections,lib,vacia,dhcp}
  chmod 755 "$dir" "$dir/bus"

  # DHCP on the gateways' side: each adapter its lab address by its hardware address; the
  # second adapter's new network is ready on its gateway for when its reservation changes.
  ip -n "$red" addr add "$NUEVA_GW/24" dev gw2
  printf '%s,%s\n%s,%s\n' "$(mac principal)" "$PRINCIPAL_IP" "$(mac segunda)" "$SEGUNDA_IP" >"$dir/dhcp/reservas"
  ip netns exec "$red" dnsmasq --keep-in-foreground --conf-file=/dev/null --port=0 --pid-file= --user=root \
    --bind-interfaces --interface=gw1 --interface=gw2 --dhcp-authoritative \
    --dhcp-range=set:p,10.1.0.0,static,255.255.255.0,$LEASE_PRINCIPAL \
    --dhcp-range=set:s,10.2.0.0,static,255.255.255.0,$LEASE_SEGUNDA \
    --dhcp-range=set:n,10.2.1.0,static,255.255.255.0,$LEASE_SEGUNDA \
    --dhcp-option=tag:p,option:router,$PRINCIPAL_GW --dhcp-option=tag:s,option:router,$SEGUNDA_GW \
    --dhcp-option=tag:n,option:router,$NUEVA_GW \
    --dhcp-option=tag:s,option:T1,$RENOVAR_SEGUNDA --dhcp-option=tag:n,option:T1,$RENOVAR_SEGUNDA \
    --dhcp-hostsfile="$dir/dhcp/reservas" --dhcp-leasefile="$dir/dhcp/concesiones" \
    --log-dhcp --log-facility="$dir/dhcp/dhcp.log" >"$dir/dhcp/dnsmasq.out" 2>&1 &
  echo $! >"$dir/dhcp/dnsmasq.pid"

  # The addresses and routes the lab set by hand give way to DHCP's.
  for l in principal segunda; do
    ip -n "$pc" addr flush dev "$l"
    ip -n "$pc" route flush dev "$l"
  done

  reglas >"$dir/reglas/50-prueba.rules"
  chown -R polkitd "$dir/reglas"
  chmod 700 "$dir/reglas"
  # polkitd's actions: the machine's, and room for a test's own policy.
  cp /usr/share/polkit-1/actions/*.policy "$dir/acciones/"
  chmod 755 "$dir/acciones"

  cp "$aqui/nm/bus.conf" "$dir/bus.conf"
  cp "$aqui/nm/NetworkManager.conf" "$dir/etc/NetworkManager.conf"
  local automatica=true
  [ "$forma" = escritorio ] && automatica=false
  for l in principal segunda; do
    a=true; [ "$l" = segunda ] && a=$automatica
    perfil "$l" "$a" >"$dir/etc/system-connections/$l.nmconnection"
    chmod 600 "$dir/etc/system-connections/$l.nmconnection"
  done

  # One mount namespace for bus, polkit and NetworkManager: their folders are the lab's, /run
  # is a fresh one, and /sys is read-only there, which NetworkManager takes for a container without udev.
  ip netns exec "$pc" unshare --uts bash -c '
    set -e
    d=$1
    mount -t tmpfs -o mode=755 lab_nm /run
    mkdir -p /run/dbus /run/lock
    mount --bind "$d/bus" /run/dbus
    mount --bind "$d/reglas" /etc/polkit-1/rules.d
    mount --bind "$d/acciones" /usr/share/polkit-1/actions
    mount --bind "$d/etc" /etc/NetworkManager
    mount --bind "$d/lib" /var/lib/NetworkManager
    mount -o remount,bind,ro /sys
    sleep infinity </dev/null >/dev/null 2>&1 &
    echo $! >"$d/ancla.pid"
    dbus-daemon --config-file="$d/bus.conf" --nofork --nopidfile </dev/null >"$d/dbus.log" 2>&1 &
    for _ in $(seq 200); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
    /usr/lib/polkit-1/polkitd --no-debug </dev/null >"$d/polkitd.log" 2>&1 &
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
    for _ in $(seq 200); do
      busctl --system call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus NameHasOwner \
        s org.freedesktop.PolicyKit1 2>/dev/null | grep -q true && break
      sleep 0.05
    done
    NetworkManager --debug --config=/etc/NetworkManager/NetworkManager.conf \
      --config-dir="$d/vacia" --system-config-dir="$d/vacia" --pid-file=/run/NetworkManager/pid \
      </dev/null >"$d/NetworkManager.log" 2>&1 &
    echo $! >"$d/NetworkManager.pid"
  ' lab_nm "$dir" </dev/null
  esperar 10 "the anchor of the mount namespace" test -s "$dir/ancla.pid"
  esperar 20 "NetworkManager" test -S "$dir/bus/system_bus_socket"
  local listo=(ambos "$SEGUNDA_IP" "$SEGUNDA_GW")
  [ "$forma" = escritorio ] && listo=(principal_sola)
  esperar 60 "NetworkManager to take the adapters" "${listo[@]}" || {
    nmcli_pc -f GENERAL.DEVICE,GENERAL.STATE,GENERAL.REASON device show >&2 || true
    exit 1
  }
  # The capture of the main link counts from here: what NetworkManager sent while it started
  # belongs to no test.
  local pid
  pid=$(cat "$lab/tcpdump.pid")
  kill -INT "$pid" 2>/dev/null || true
  esperar 10 "the capture to end" bash -c "! kill -0 $pid 2>/dev/null"
  : >"$lab/tcpdump.err"
  ip netns exec "$pc" tcpdump -i principal -n -U --immediate-mode -w "$lab/principal.pcap" \
    >/dev/null 2>"$lab/tcpdump.err" &
  echo $! >"$lab/tcpdump.pid"
  esperar 10 "the capture" grep -q "listening on" "$lab/tcpdump.err"

  cat <<FIN
bus=unix:path=$dir/bus/system_bus_socket
ancla=$(cat "$dir/ancla.pid")
registro=$dir/NetworkManager.log
acciones=$dir/acciones
reglas=$dir/reglas
registro_dhcp=$dir/dhcp/dhcp.log
perfil_principal=$dir/etc/system-connections/principal.nmconnection
perfil_segunda=$dir/etc/system-connections/segunda.nmconnection
nueva_ip=$NUEVA_IP
nueva_gw=$NUEVA_GW
FIN
}

renovaciones() { grep -c "dhcp4 (segunda): state changed new lease" "$dir/NetworkManager.log" || true; }

renovar() {
  local antes
  antes=$(renovaciones)
  esperar 30 "a renewal of the second adapter's lease" bash -c "[ \$(grep -c 'dhcp4 (segunda): state changed new lease' '$dir/NetworkManager.log') -gt $antes ]"
}

# NetworkManager's DHCP client lets a refusal of its renewal pass (it asks again a minute
# later and keeps the address until the lease ends), so the new network arrives with a
# reconnection, as after a replugged cable.
mover_reserva() {
  printf '%s,%s\n%s,%s\n' "$(mac principal)" "$PRINCIPAL_IP" "$(mac segunda)" "$NUEVA_IP" >"$dir/dhcp/reservas"
  local leidas
  leidas=$(grep -c "read $dir/dhcp/reservas" "$dir/dhcp/dhcp.log" || true)
  kill -HUP "$(cat "$dir/dhcp/dnsmasq.pid")"
  esperar 10 "the DHCP server to read the new reservation" \
    bash -c "[ \$(grep -c 'read $dir/dhcp/reservas' '$dir/dhcp/dhcp.log') -gt $leidas ]"
}

nueva() {
  mover_reserva
  nmcli_pc connection up segunda >/dev/null
  esperar 30 "the second adapter's new lease" conectado segunda "$NUEVA_IP" "$NUEVA_GW"
}

# "device modify" changes and reapplies the applied connection, keeping what else it holds.
otra() {
  mover_reserva
  nmcli_pc device modify segunda ipv4.dhcp-timeout 45 >/dev/null
  esperar 30 "the second adapter's new address" solo_direccion segunda "$NUEVA_IP"
}

case $orden in
  arriba) arriba ;;
  renovar) renovar ;;
  nueva) nueva ;;
  otra) otra ;;
  *) echo "usage: lab_nm.sh arriba|renovar|nueva|otra ID" >&2; exit 2 ;;
esac
