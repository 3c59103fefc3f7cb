#pragma once
// Who may call a method of a served class (Budget, Ostmere) through the web
// host; the host decides by the method table's access column alone and
// re-checks the session's user on every call.
enum class TAccess {
    Public,      // anyone: the logon methods and methods that touch no data file
    Session,     // a logged-on user of the data file the call names (of any data
                 // file when the method names none)
    FileAdmin,   // ... whose USERTYPE is "Administrator": data-file-wide and
                 // destructive methods, settings writes, user administration
    ServerAdmin, // the server administrator: server administration
};
