# Shared by the demo and the screenshot script: starts the back-end simulator
# on loopback and writes a service configuration that points at it.
#   start_backend_sim BUILD_DIR WORK_DIR   sets sim_pid and sim_out
#   sim_node NAME                          127.0.0.1:PORT of a node
#   write_service_config ROOT FILE         the shipped settings, pointed at the nodes

start_backend_sim() {
  local build="$1" work="$2"
  mkdir -p "$work"
  sim_out="$work/backend-sim.out"
  "$build/bin/pxn-backend-sim" --directory-port 0 --fallback-port 0 --service-port 0 \
    --selfservice-port 0 --control-port 0 --journal "$work/journal.jsonl" >"$sim_out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do grep -q '^control=' "$sim_out" && return 0; sleep 0.1; done
  cat "$sim_out" >&2
  echo "the back-end simulator did not start" >&2
  return 1
}

sim_node() { sed -n "s/^$1=//p" "$sim_out"; }

write_service_config() {
  local root="$1" file="$2" service
  service="$(sim_node service)"
  sed -e "s|^directory_primary = .*|directory_primary = $(sim_node directory)|" \
      -e "s|^directory_fallback = .*|directory_fallback = $(sim_node fallback)|" \
      -e "s|^banner_host = .*|banner_host = $service|" \
      -e "s|^selfservice_host = .*|selfservice_host = $(sim_node selfservice)|" \
      -e "s|^card_shop_url = .*|card_shop_url = http://$service/pxnclient67/news.htm|" \
      -e "s|^customer_service_url = .*|customer_service_url = http://$service/pxnclient67/news.htm|" \
      "$root/data/service.ini" >"$file"
}
