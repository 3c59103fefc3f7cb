// The host's own page: logon and log off, the session's state (kept across
// reloads through GET /session), and a form for every built method of the
// method table with its parameters as fields. Answers are shown as text, or
// as a page inside a frame that runs no script.
#include "Escape.h"
#include "RequestVars.h"
#include "WebHost.h"

namespace kv::webhost {

namespace {

const char *accessName(TAccess a) {
    switch (a) {
    case TAccess::Public: return "public";
    case TAccess::Session: return "session";
    case TAccess::FileAdmin: return "fileadmin";
    case TAccess::ServerAdmin: return "serveradmin";
    }
    return "session";
}

// [{"name", "access", "params": [{"name", "by"}]}] for the methods with a
// handler, by name; "by" is what fills the parameter: "user", "datafile" (the
// session's data file by default) or "host" (a request string, or IP).
QByteArray methodsJson() {
    QList<const TMethodInfo *> built;
    for (const TMethodInfo &m : MethodTable())
        if (m.Handler) built << &m;
    std::sort(built.begin(), built.end(), [](const TMethodInfo *a, const TMethodInfo *b) {
        return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
    });
    QStringList items;
    for (const TMethodInfo *m : built) {
        QStringList params;
        for (int i = 0; i < m->Params.size(); ++i) {
            const QString &p = m->Params[i];
            const char *by = i == m->DataFileParam ? "datafile"
                             : (RequestStringOf(p) != RequestString::None || p == QLatin1String("IP")) ? "host"
                                                                                                      : "user";
            params << QStringLiteral("{\"name\":\"%1\",\"by\":\"%2\"}").arg(kv::jsonEscape(p), QLatin1String(by));
        }
        items << QStringLiteral("{\"name\":\"%1\",\"access\":\"%2\",\"params\":[%3]}")
                     .arg(kv::jsonEscape(m->Name), QLatin1String(accessName(m->Access)), params.join(u','));
    }
    // Inside a script element: no "</" may end it early.
    return (u'[' + items.join(u',') + u']').toUtf8().replace("</", "<\\/");
}

const char *const PageTemplate = R"~(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kes-Trova</title>
<style>
body { font-family: sans-serif; margin: 1.5em auto; max-width: 60em; padding: 0 1em; color: #222; }
h1 { font-weight: normal; margin-bottom: .2em; }
.intro { color: #555; margin-top: 0; }
fieldset { border: 1px solid #ccc; margin-bottom: 1.5em; padding: .8em 1em; }
legend { font-weight: bold; }
label { display: block; margin: .45em 0; }
label span { display: inline-block; min-width: 9em; }
input, textarea, select, button { font: inherit; }
input[type=text], input[type=password], textarea, select { width: 22em; max-width: 100%; box-sizing: border-box; }
textarea, select#method { width: 100%; }
.note { color: #666; font-size: .9em; }
.state { font-style: italic; }
.ok { color: #1a6b1a; }
.bad { color: #a11; }
pre { background: #f4f4f4; padding: 1em; white-space: pre-wrap; word-break: break-all; min-height: 2em; max-height: 30em; overflow: auto; }
iframe { width: 100%; height: 30em; border: 1px solid #ccc; }
.hidden { display: none; }
</style>
</head>
<body>
<h1>Kes-Trova</h1>
<p class="intro">The local web host. Log on to a data file, then call any method of the browser interface.</p>

<fieldset>
<legend>Log on</legend>
<form id="logon">
<label><span>Data file</span><input type="text" name="DataFromPath" value="demo" required></label>
<label><span>User name</span><input type="text" name="Username" value="admin" autocomplete="username" required></label>
<label><span>Password</span><input type="password" name="MyPassword" autocomplete="current-password" required></label>
<button type="submit" id="logonButton">Log on</button>
<button type="button" id="logoff">Log off</button>
</form>
<p class="state" id="logonState">Not logged on.</p>
<p class="note">The demo data file's user is <b>admin</b>; its password is the DemoPassword setting (<b>demo</b> unless set).</p>
</fieldset>

<fieldset>
<legend>Call a method</legend>
<form id="call">
<label><span>Method</span><select name="method" id="method"></select></label>
<p class="note" id="methodNote"></p>
<div id="fields"></div>
<label><span>Query string</span><input type="text" name="query" id="query" placeholder="e.g. theuserid=...&amp;view=all"></label>
<label>More form fields, one Name=Value a line
<textarea name="extra" id="extra" rows="3"></textarea></label>
<button type="submit" id="callButton">Call</button>
<label class="note"><input type="checkbox" id="asPage"> Show the answer as a page</label>
</form>
<p class="state" id="status"></p>
<pre id="answer"></pre>
<iframe id="page" class="hidden" sandbox="" title="The answer as a page"></iframe>
</fieldset>

<script>
"use strict";
var METHODS = @METHODS@;
var ACCESS = { "public": "Anyone may call it.", "session": "Needs a logged-on user of the data file.",
  "fileadmin": "Needs an administrator of the data file.", "serveradmin": "Needs the server administrator." };
var session = null, shownFile = "";
function $(id) { return document.getElementById(id); }
function post(url, body) {
  return fetch(url, { method: "POST", body: body, credentials: "same-origin" })
    .then(function (r) { return r.text().then(function (t) { return { status: r.status, text: t }; }); });
}
function screenWidth() { return String(Math.max(1, Math.round(window.innerWidth || screen.width || 1024))); }
function showSession() {
  var s = $("logonState");
  if (session && session.dataFile) {
    s.textContent = "Logged on to " + session.dataFile + " as " + session.userName + " (" + session.userType + ")" +
      (session.serverAdministrator ? ", and as the server administrator." : ".");
    s.className = "state ok";
  } else if (session && session.serverAdministrator) {
    s.textContent = "Logged on as the server administrator."; s.className = "state ok";
  } else { s.textContent = "Not logged on."; s.className = "state"; }
  fillDataFile();
}
function loadSession() {
  return fetch("/session", { credentials: "same-origin" }).then(function (r) { return r.json(); })
    .then(function (s) {
      session = s && (s.dataFile || s.serverAdministrator) ? s : null;
      showSession();
      if (session && (!session.pageVars || session.pageVars.ScreenWidth !== screenWidth()))
        post("/session", new URLSearchParams({ ScreenWidth: screenWidth() }));
    }).catch(function () { session = null; showSession(); });
}
// Data-file fields follow the session's data file unless the user typed another.
function fillDataFile() {
  var file = session && session.dataFile ? session.dataFile : "";
  var inputs = document.querySelectorAll("#fields input[data-by=datafile]");
  for (var i = 0; i < inputs.length; i++)
    if (file && (!inputs[i].value || inputs[i].value === shownFile)) inputs[i].value = file;
  shownFile = file;
}
function current() {
  var name = $("method").value;
  for (var i = 0; i < METHODS.length; i++) if (METHODS[i].name === name) return METHODS[i];
  return null;
}
function showFields() {
  var m = current(), box = $("fields");
  box.textContent = "";
  if (!m) return;
  var host = [];
  m.params.forEach(function (p) {
    if (p.by === "host") { host.push(p.name); return; }
    var label = document.createElement("label");
    var span = document.createElement("span");
    span.textContent = p.name;
    var input = document.createElement("input");
    input.type = "text"; input.name = p.name; input.setAttribute("data-by", p.by);
    label.appendChild(span); label.appendChild(input); box.appendChild(label);
  });
  $("methodNote").textContent = ACCESS[m.access] + (m.params.length ? "" : " It takes no parameters.") +
    (host.length ? " Filled by the host: " + host.join(", ") + "." : "");
  fillDataFile();
}
function init() {
  var select = $("method");
  METHODS.forEach(function (m) {
    var o = document.createElement("option");
    o.value = m.name; o.textContent = m.name + "(" + m.params.map(function (p) { return p.name; }).join(", ") + ")";
    select.appendChild(o);
  });
  select.value = "IsAwake";
  select.addEventListener("change", showFields);
  showFields();
  loadSession();
}
$("logon").addEventListener("submit", function (e) {
  e.preventDefault();
  var f = new URLSearchParams(new FormData(e.target));
  f.set("ScreenWidth", screenWidth());
  $("logonState").textContent = "Logging on...";
  post("/rpc/Budget/IsValidPassword", f).then(function (r) {
    e.target.MyPassword.value = "";
    if (r.status === 200 && r.text === "true") { loadSession(); return; }
    var s = $("logonState");
    s.className = "state bad";
    s.textContent = r.status === 200 ? "Logon failed: wrong user name or password." : "Logon failed: " + r.text;
  });
});
$("logoff").addEventListener("click", function () {
  post("/logout", "").then(function () { session = null; showSession(); });
});
$("call").addEventListener("submit", function (e) {
  e.preventDefault();
  var m = current();
  if (!m) return;
  var body = new URLSearchParams();
  var inputs = document.querySelectorAll("#fields input");
  for (var i = 0; i < inputs.length; i++) body.append(inputs[i].name, inputs[i].value);
  $("extra").value.split(/\r?\n/).forEach(function (line) {
    var eq = line.indexOf("=");
    if (eq > 0) body.append(line.slice(0, eq).trim(), line.slice(eq + 1));
  });
  var q = $("query").value.trim().replace(/^\?/, "");
  $("status").textContent = "Calling " + m.name + "...";
  post("/rpc/Budget/" + encodeURIComponent(m.name) + (q ? "?" + q : ""), body).then(function (r) {
    $("status").textContent = "HTTP " + r.status + (r.status === 200 ? "" : r.status === 403 ? ": refused" : ": failed");
    $("status").className = "state " + (r.status === 200 ? "ok" : "bad");
    $("answer").textContent = r.text;
    var page = $("page");
    if ($("asPage").checked && r.status === 200) { page.srcdoc = r.text; page.className = ""; }
    else { page.className = "hidden"; page.removeAttribute("srcdoc"); }
  });
});
init();
</script>
</body>
</html>
)~";

} // namespace

QByteArray FrontPage() {
    static const QByteArray page = QByteArray(PageTemplate).replace("@METHODS@", methodsJson());
    return page;
}

} // namespace kv::webhost
