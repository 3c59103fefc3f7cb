// The host's own page: logon, log off and a form that calls any method by
// name and shows its answer (as text, never as HTML).
#include "WebHost.h"

namespace kv::webhost {

QByteArray FrontPage() {
    static const QByteArray page = QByteArrayLiteral(R"~(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kes-Trova</title>
<style>
body { font-family: sans-serif; margin: 2em auto; max-width: 52em; padding: 0 1em; color: #222; }
h1 { font-weight: normal; }
fieldset { border: 1px solid #ccc; margin-bottom: 1.5em; }
label { display: block; margin: .5em 0; }
input, textarea { font: inherit; }
textarea { width: 100%; box-sizing: border-box; }
pre { background: #f4f4f4; padding: 1em; white-space: pre-wrap; word-break: break-all; min-height: 2em; }
.state { font-style: italic; }
</style>
</head>
<body>
<h1>Kes-Trova</h1>

<fieldset>
<legend>Log on</legend>
<form id="logon">
<label>Data file <input name="DataFromPath" value="demo" required></label>
<label>User name <input name="Username" value="admin" autocomplete="username" required></label>
<label>Password <input name="MyPassword" type="password" autocomplete="current-password"></label>
<button type="submit">Log on</button>
<button type="button" id="logoff">Log off</button>
</form>
<p class="state" id="logonState">Not logged on.</p>
</fieldset>

<fieldset>
<legend>Call a method</legend>
<form id="call">
<label>Method <input name="method" value="IsAwake" required></label>
<label>Parameters, one Name=Value a line
<textarea name="params" rows="6">DataFromPath=demo</textarea></label>
<button type="submit">Call</button>
</form>
<p class="state" id="status"></p>
<pre id="answer"></pre>
</fieldset>

<script>
"use strict";
function post(url, body) {
  return fetch(url, { method: "POST", body: body, credentials: "same-origin" })
    .then(function (r) { return r.text().then(function (t) { return { status: r.status, text: t }; }); });
}
document.getElementById("logon").addEventListener("submit", function (e) {
  e.preventDefault();
  var f = new URLSearchParams(new FormData(e.target));
  post("/rpc/Budget/IsValidPassword", f).then(function (r) {
    var s = document.getElementById("logonState");
    if (r.status === 200 && r.text === "true") s.textContent = "Logged on to " + f.get("DataFromPath") + " as " + f.get("Username") + ".";
    else s.textContent = "Logon failed" + (r.status === 200 ? "." : ": " + r.text);
  });
});
document.getElementById("logoff").addEventListener("click", function () {
  post("/logout", "").then(function () { document.getElementById("logonState").textContent = "Not logged on."; });
});
document.getElementById("call").addEventListener("submit", function (e) {
  e.preventDefault();
  var method = e.target.method.value.trim();
  var body = new URLSearchParams();
  e.target.params.value.split(/\r?\n/).forEach(function (line) {
    var eq = line.indexOf("=");
    if (eq > 0) body.append(line.slice(0, eq).trim(), line.slice(eq + 1));
  });
  post("/rpc/Budget/" + encodeURIComponent(method), body).then(function (r) {
    document.getElementById("status").textContent = "HTTP " + r.status;
    document.getElementById("answer").textContent = r.text;
  });
});
</script>
</body>
</html>
)~");
    return page;
}

} // namespace kv::webhost
