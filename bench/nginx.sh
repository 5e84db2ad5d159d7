# Sourced by the benchmarks' run scripts: a work folder, nginx on 127.0.0.1 with a
# configuration of its own in that folder (never the system's), and a test CA for HTTPS.

# Prints a TCP port on 127.0.0.1 that nothing listens on now.
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# open_work NAME: makes $work (/tmp/NAME.XXXXXX, with temp/ for nginx) and, on exit, stops
# nginx and every pid in server_pids, then removes $work unless KEEP_WORK is set.
open_work() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  mkdir -p "$work/temp"
  server_pids=()
  trap close_work EXIT
}

# Stops nginx and every pid in server_pids and removes $work unless KEEP_WORK is set.
close_work() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}

# Writes a test CA ($work/ca.pem) and a certificate for 127.0.0.1 it signed
# ($work/server.pem, key $work/server.key); exports SSL_CERT_FILE so the programs
# measured trust that CA alone.
make_test_certificates() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/ca.key" \
    -out "$work/ca.pem" -subj "/CN=Bench CA" -days 1 >/dev/null 2>&1
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" \
    -out "$work/server.csr" -subj "/CN=127.0.0.1" >/dev/null 2>&1
  printf 'subjectAltName=IP:127.0.0.1\n' > "$work/server.ext"
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -set_serial 1 -days 1 \
    -extfile "$work/server.ext" -out "$work/server.pem" >/dev/null 2>&1
  export SSL_CERT_FILE="$work/ca.pem"
}

# Writes $work/nginx.conf: one worker, run as root in the foreground, with its pid, error
# log and temporary files in $work, serving files by sendfile; standard input is added
# to its http block (access log, servers).
write_nginx_conf() {
  {
    cat <<CONF
user root;
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
CONF
    cat
    echo "}"
  } > "$work/nginx.conf"
}

# Starts nginx with $work/nginx.conf in the background; sets nginx_pid, stopped on exit.
start_nginx() {
  nginx -p "$work" -c "$work/nginx.conf" &
  nginx_pid=$!
  server_pids+=("$nginx_pid")
}

# wait_for_urls URL...: returns once curl has fetched the first byte of every URL (https
# checked against the test CA), or after 5 s.
wait_for_urls() {
  local url ready
  for _ in $(seq 50); do
    ready=yes
    for url in "$@"; do
      curl -s -o /dev/null -r 0-0 --cacert "$work/ca.pem" "$url" || { ready=""; break; }
    done
    [ -n "$ready" ] && return 0
    sleep 0.1
  done
}
