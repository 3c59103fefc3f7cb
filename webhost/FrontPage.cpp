// The host's own page: logon and log off, the session's state (kept across
// reloads through GET /session), a form that uploads a file (a statement for
// one of the data file's accounts, then staged by the account's import page),
// and a form for every built method of the method table with its parameters
// as fields. Answers are shown as text, or as a page inside a frame that runs
// no script. Values reach the page as text nodes, never as markup.
#include "Escape.h"
#include "Paths.h"
#include "RequestVars.h"
#include "WebHost.h"
#include "interface/uImportPages.h"
#include <QRegularExpression>

namespace kv::webhost {

namespace {

// Maps each access level to the key the page's ACCESS table uses to describe who may call the
// method.
const char *accessName(TAccess a) {
    switch (a) {
    case TAccess::Public: return "public";
    case TAccess::Session: return "session";
    case TAccess::FileAdmin: return "fileadmin";
    case TAccess::ServerAdmin: return "serveradmin";
    }
    // Reached only for a value outside the listed enumerators, which is then described as needing
    // a session.
    return "session";
}

// [{"name", "access", "params": [{"name", "by", "to", "field"}]}] for the
// methods with a handler, by name; "by" is what fills the parameter: "user",
// "datafile" (the session's data file by default) or "host" (a request
// string, or IP). A parameter the method reads as a field of a request string
// (TParamField) says which, "to" ("query" or "form"), and the field's name;
// any other box is posted as a form field of the parameter's name, from which
// the host fills the argument.
// JSON text for inside a script element: no "</" may end it early.
QByteArray scriptJson(const QString &json) { return json.toUtf8().replace("</", "<\\/"); }

// Builds the METHODS array the page script reads to list methods and build one text box per
// parameter. Only table entries with a handler appear.
QByteArray methodsJson() {
    QList<const TMethodInfo *> built;
    for (const TMethodInfo &m : MethodTable())
        if (m.Handler) built << &m;
    // Sorted by name without regard to case, which is the order the page's method list shows.
    // std::sort is not stable, so names that differ only in case have no fixed order.
    std::sort(built.begin(), built.end(), [](const TMethodInfo *a, const TMethodInfo *b) {
        return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
    });
    QStringList items;
    for (const TMethodInfo *m : built) {
        QStringList params;
        for (int i = 0; i < m->Params.size(); ++i) {
            const QString &p = m->Params[i];
            // The parameter at DataFileParam is "datafile". A name that is a request string, or
            // exactly "IP", is "host": the page shows no box for it and names it in the method
            // note. Every other parameter is "user".
            const char *by = i == m->DataFileParam ? "datafile"
                             : (RequestStringOf(p) != RequestString::None || p == QLatin1String("IP")) ? "host"
                                                                                                      : "user";
            QString route;
            // "to" and "field" are added only when the method reads the parameter as a
            // request-string field. Otherwise showFields posts the box as a form field under the
            // parameter's own name.
            if (const TParamField *f = m->FieldOf(i))
                route = QStringLiteral(",\"to\":\"%1\",\"field\":\"%2\"")
                            .arg(QLatin1String(f->From == TRequestField::Query ? "query" : "form"), kv::jsonEscape(f->Name));
            // Names pass through jsonEscape before they are placed between the JSON quotes.
            params << QStringLiteral("{\"name\":\"%1\",\"by\":\"%2\"%3}").arg(kv::jsonEscape(p), QLatin1String(by), route);
        }
        items << QStringLiteral("{\"name\":\"%1\",\"access\":\"%2\",\"params\":[%3]}")
                     .arg(kv::jsonEscape(m->Name), QLatin1String(accessName(m->Access)), params.join(u','));
    }
    // "</" can occur only inside JSON strings, where "<\/" still reads back as "</" in the script.
    // So a name holding "</script>" cannot end the page's script element.
    return scriptJson(u'[' + items.join(u',') + u']');
}

// ["ImportFiles", ...]: the folders an upload may name.
QByteArray foldersJson() {
    // init fills the SubDir list from these folder names and selects "ImportFiles". The account
    // list is shown only while that folder is chosen.
    QStringList items;
    for (const QString &f : UploadTargetFolders()) items << u'"' + kv::jsonEscape(f) + u'"';
    return scriptJson(u'[' + items.join(u',') + u']');
}

// Only the two placeholders vary. The script builds everything else from them and from the host's
// replies, setting textContent and option values instead of markup. HTML answers go into iframes
// with an empty sandbox through srcdoc. Logon posts IsValidPassword, then rereads /session. The
// call form merges each box into the query string or form through give, and calls nothing when a
// box and an extra entry disagree. An upload to ImportFiles is followed by
// PadGetImportTransactions, whose answer is split on "|" into the page, a row count and an
// uncategorized count.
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
.where { margin-left: .5em; }
</style>
</head>
<body>
<h1>Kes-Trova</h1>
<p class="intro">The local web host. Log on to a data file, then upload a statement or call any method of the browser interface.</p>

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
<legend>Upload a statement</legend>
<form id="upload">
<label><span>File</span><input type="file" name="file" id="uploadFile" required></label>
<label><span>Folder (SubDir)</span><select name="SubDir" id="subDir"></select></label>
<label id="accountLabel"><span>Account</span><select name="accountid" id="account"></select></label>
<button type="submit" id="uploadButton">Upload</button>
</form>
<p class="note">A statement (.ofx, .qfx, .qif, .csv) goes to the folder ImportFiles of the chosen account; the account's
import page (PadGetImportTransactions) then stages it and is shown below.</p>
<p class="state" id="uploadState">Log on to a data file to upload.</p>
<iframe id="importPage" class="hidden" sandbox="" title="The account's import page"></iframe>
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
var FOLDERS = @FOLDERS@;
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
  loadAccounts();
}
function uploadState(text, kind) { var s = $("uploadState"); s.textContent = text; s.className = "state " + (kind || ""); }
// The data file's live accounts, from its import account list (GetImportAccounts,
// read as an inert document: only the options' values and texts are taken).
function loadAccounts() {
  var select = $("account");
  select.textContent = "";
  $("uploadButton").disabled = !(session && session.dataFile);
  if (!session || !session.dataFile) { uploadState("Log on to a data file to upload."); return; }
  var file = session.dataFile;
  post("/rpc/Budget/PadGetFirstAccount", new URLSearchParams({ DataFromPath: file, mOption: "undefined" }))
    .then(function (r) {
      if (r.status !== 200) throw new Error(r.text);
      if (!r.text) return { status: 200, text: "" };
      return post("/rpc/Budget/GetImportAccounts", new URLSearchParams({ DataFromPath: file, accountid: r.text }));
    }).then(function (r) {
      if (r.status !== 200) throw new Error(r.text);
      var doc = new DOMParser().parseFromString(r.text, "text/html");
      var options = doc.querySelectorAll("option");
      for (var i = 0; i < options.length; i++) {
        var o = document.createElement("option");
        o.value = options[i].getAttribute("value") || "";
        o.textContent = options[i].textContent;
        select.appendChild(o);
      }
      uploadState(options.length ? "Choose a file and an account." : "The data file has no accounts yet.");
    }).catch(function (e) { uploadState("The accounts cannot be listed: " + e.message, "bad"); });
}
function showAccountChoice() {
  var statement = $("subDir").value === "ImportFiles";
  $("accountLabel").className = statement ? "" : "hidden";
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
// Puts what a box holds into a request string as the field the method reads.
// The host takes a field's name without regard to case and joins repeated
// ones: an empty box sends nothing, an empty entry gives way to the box, and
// a box and an entry that hold different values are not sent at all.
// Returns what the page says then, or "".
function give(list, field, value, where) {
  if (!value) return "";
  var kept = [], clash = "";
  list.forEach(function (v, k) {
    if (k.toLowerCase() !== field.toLowerCase()) kept.push([k, v]);
    else if (v && v !== value) clash = v;
  });
  if (clash) return field + " is given twice: \u201c" + value + "\u201d in its box and \u201c" + clash + "\u201d in " +
    where + ". Keep one and call again.";
  Array.from(list.keys()).forEach(function (k) { list.delete(k); });
  kept.forEach(function (e) { list.append(e[0], e[1]); });
  list.append(field, value);
  return "";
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
    input.setAttribute("data-to", p.to || "form"); input.setAttribute("data-field", p.field || p.name);
    label.appendChild(span); label.appendChild(input);
    if (p.to) {
      var where = document.createElement("span");
      where.className = "note where";
      where.textContent = "sent as " + p.field + " in the " + (p.to === "query" ? "query string" : "form");
      label.appendChild(where);
    }
    box.appendChild(label);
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
  FOLDERS.forEach(function (f) {
    var o = document.createElement("option");
    o.value = f; o.textContent = f;
    $("subDir").appendChild(o);
  });
  $("subDir").value = "ImportFiles";
  $("subDir").addEventListener("change", showAccountChoice);
  showAccountChoice();
  loadSession();
}
$("upload").addEventListener("submit", function (e) {
  e.preventDefault();
  if (!session || !session.dataFile) return;
  var file = session.dataFile, folder = $("subDir").value;
  var statement = folder === "ImportFiles", account = statement ? $("account").value : "";
  var body = new FormData();
  body.append("SubDir", folder);
  body.append("accountid", account);
  body.append("file", $("uploadFile").files[0]);
  var page = $("importPage");
  page.className = "hidden"; page.removeAttribute("srcdoc");
  uploadState("Uploading...");
  post("/upload", body).then(function (r) {
    if (r.status !== 200) { uploadState("Upload refused (HTTP " + r.status + "): " + r.text, "bad"); return; }
    var stored = r.text;
    if (!statement) { uploadState("Stored as " + stored + " in " + folder + ".", "ok"); return; }
    uploadState("Stored as " + stored + "; staging it...");
    return post("/rpc/Budget/PadGetImportTransactions",
                new URLSearchParams({ DataFromPath: file, accountid: account, ShowTrans: "all" })).then(function (p) {
      if (p.status !== 200) { uploadState("Stored as " + stored + ", but not staged: " + p.text, "bad"); return; }
      var parts = p.text.split("|");
      uploadState("Stored as " + stored + " and staged: " + (parts[1] || "0") + " rows, " + (parts[2] || "0") +
                  " without a category. Save or discard them on the account's import page.", "ok");
      page.srcdoc = parts[0]; page.className = "";
    });
  }).catch(function (e) { uploadState("Upload failed: " + e.message, "bad"); });
});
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
  var query = new URLSearchParams($("query").value.trim().replace(/^\?/, "")), form = new URLSearchParams();
  $("extra").value.split(/\r?\n/).forEach(function (line) {
    var eq = line.indexOf("=");
    if (eq > 0) form.append(line.slice(0, eq).trim(), line.slice(eq + 1));
  });
  var inputs = document.querySelectorAll("#fields input"), twice = "";
  for (var i = 0; i < inputs.length && !twice; i++) {
    var to = inputs[i].getAttribute("data-to");
    twice = give(to === "query" ? query : form, inputs[i].getAttribute("data-field"), inputs[i].value,
                 to === "query" ? "the query string" : "the extra form fields");
  }
  if (twice) {
    $("status").textContent = twice; $("status").className = "state bad";
    $("answer").textContent = ""; $("page").className = "hidden"; $("page").removeAttribute("srcdoc");
    return;
  }
  var q = query.toString();
  $("status").textContent = "Calling " + m.name + "...";
  $("status").className = "state";
  post("/rpc/Budget/" + encodeURIComponent(m.name) + (q ? "?" + q : ""), form).then(function (r) {
    $("status").textContent = "HTTP " + r.status + (r.status === 200 ? "" : r.status === 403 ? ": refused" : ": failed");
    $("status").className = "state " + (r.status === 200 ? "ok" : "bad");
    $("answer").textContent = r.text;
    var page = $("page");
    if ($("asPage").checked && r.status === 200) { page.srcdoc = r.text; page.className = ""; }
    else { page.className = "hidden"; page.removeAttribute("srcdoc"); }
  });
});
init();
// An address that names a data file (/?data=<name>) fills in the logon's data file.
(function () {
  var wanted = new URLSearchParams(location.search).get("data");
  if (wanted) document.querySelector("#logon input[name=DataFromPath]").value = wanted;
})();
</script>
</body>
</html>
)~";

} // namespace

// Returns the address to redirect an alias path to, or an empty array when the path is not an
// alias.
QByteArray FrontPageAliasTarget(const QString &path, const QString &dataFile) {
    // Matches /kv, /kvs, /kv/mobi and /kvs/mobi in any case, each with an optional trailing slash.
    // "/KVS/Mobi/" matches, "/kvx" does not. The pattern is compiled once because it is static.
    static const QRegularExpression alias(QStringLiteral("^/kvs?(/mobi)?/?$"), QRegularExpression::CaseInsensitiveOption);
    if (!alias.match(path).hasMatch()) return {};
    // A data file name that fails isSafeName sends the browser to the plain page, so the logon
    // keeps its default data file.
    if (!kv::platform::isSafeName(dataFile)) return "/";
    // "demo" gives "/?data=demo". The page's last script reads the data parameter and puts it in
    // the logon's data file box. The name is URL-encoded so that it stays one query value.
    return "/?data=" + kv::urlEncode(dataFile).toLatin1();
}

// Serves the same bytes on every call.
QByteArray FrontPage() {
    // Built once, on the first call; a function-local static is initialized once even under
    // concurrent calls. The method table and upload folders are read only then, so later changes
    // to them do not reach the page. Each replace edits the temporary array in place and returns
    // it, which lets the second substitution act on the result of the first.
    static const QByteArray page =
        QByteArray(PageTemplate).replace("@METHODS@", methodsJson()).replace("@FOLDERS@", foldersJson());
    return page;
}

} // namespace kv::webhost
