/*
 * vartu.h: the C interface of the Vartu reports module, for a host program.
 *
 * The module (libvartu.so, installed under lib/vartu/) is loaded with
 * dlopen. It exports one table of its entry points, "VARTU:INIT",
 * "VARTU:KILL" and one procedure per report or parameter window, and the
 * help of each with the variables it reads. A host calls VARTU:INIT once
 * with its error and INI managers, then any procedure, each on a thread
 * of its own and to its end, then VARTU:KILL.
 *
 * What the module asks of its host (the database, the context variables,
 * access rights, the destination dialog, messages, the preview, page
 * numbering, mail) is provided by the reference host's library,
 * libvartu-host (pkg-config vartu, or find_package(Vartu) and Vartu::host):
 * vartu_host_open sets it all up over a database, and the services a host
 * wants to answer itself (the destination dialog, messages, the preview)
 * are given as callbacks.
 *
 * Texts are UTF-8. Every function may be called from any thread, except
 * vartu_host_open and vartu_host_close, which belong to the thread that
 * runs the program (the first one, as a rule).
 */
#ifndef VARTU_VARTU_H
#define VARTU_VARTU_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VARTU_C_API __attribute__((visibility("default")))
#else
#define VARTU_C_API
#endif

/* ---- The module: its entry table and the help of each entry. ---- */

enum VartuEntryKind {
  VARTU_ENTRY_INIT = 0,      /* void (*)(void* errors, void* ini) */
  VARTU_ENTRY_KILL = 1,      /* void (*)(void) */
  VARTU_ENTRY_PROC = 2,      /* void (*)(void): a report, a window */
  VARTU_ENTRY_PROC_TEXT = 3  /* void (*)(const char*): a procedure given a text */
};

typedef struct VartuEntry {
  const char* name;   /* "VARTU:RPTTCO" */
  const char* title;  /* title shown, "" for INIT and KILL */
  const char* group;  /* menu group of the desktop application */
  int kind;           /* enum VartuEntryKind */
  void* function;     /* the procedure, of the type its kind says */
  const char* detail; /* what tells it from entries of the same title
                         ("por equipos"), "" when its title is its own */
} VartuEntry;

/* The table, in the order a host lists it; *count receives its length. */
typedef const VartuEntry* (*VartuEntryTableFn)(size_t* count);
#define VARTU_ENTRY_TABLE_SYMBOL "vartu_entry_table"

/* The help of one entry by its full name: what it reads from its caller
   and, for a window, its controls; null for an unknown entry. */
typedef const char* (*VartuEntryHelpFn)(const char* name);
#define VARTU_ENTRY_HELP_SYMBOL "vartu_entry_help"

/* The variables one entry takes from its caller, those its help lists (what
   a host may set before calling it, "GLO:FECHA_D"): an array of *count
   names, kept while the module is loaded; null for an unknown entry or one
   without help. A module older than this function does not export it. */
typedef const char* const* (*VartuEntryVariablesFn)(const char* name, size_t* count);
#define VARTU_ENTRY_VARIABLES_SYMBOL "vartu_entry_variables"

/* The reports a parameter window may call, one full name a line; null
   for an entry that is no window. */
typedef const char* (*VartuWindowReportsFn)(const char* window);
#define VARTU_WINDOW_REPORTS_SYMBOL "vartu_window_reports"

/* A parameter window run to fill a report's criteria instead of running it
   (a subscription's): the window opens and is used as always, on the
   calling thread through the host's toolkit, but the report it calls does
   not run and the window closes. Returns that report's full name and what
   it would read as NAME=VALUE lines, as --set takes them
   ("VARTU:RPTNRPFECHAS\nGLO:FECHA_D=2024-12-01\n..."), or null when the
   window closed without calling one. `refusal`, when given, receives why
   these lines would not run the report as the window would, or null. The
   texts last until the thread's next call. */
typedef const char* (*VartuWindowCriteriaFn)(const char* window, const char** refusal);
#define VARTU_WINDOW_CRITERIA_SYMBOL "vartu_window_criteria"

typedef void (*VartuInitFn)(void* errors, void* ini);
typedef void (*VartuProcedureFn)(void);
typedef void (*VartuTextProcedureFn)(const char* text);

/* ---- The host (libvartu-host). ---- */

typedef struct VartuHost VartuHost;

/* Where a host starts. A null member takes the default in brackets. */
typedef struct VartuHostOptions {
  const char* database;    /* SQLite file or postgresql://user@host/base
                              ["vartu-demo.sqlite"]; it must exist */
  const char* destination; /* what the destination dialog leaves when no
                              callback answers it: "Disco", "Archivo",
                              "MetaFile", "Email" or a printer ["Archivo"] */
  const char* tmpfile;     /* the base name of the outputs ["vartu-salida"] */
  const char* user;        /* ["ADMIN"] */
  const char* application; /* ["MANT"] */
  const char* group;       /* ["ADM"] */
  const char* config;      /* settings file with a [mail] section [none] */
  const char* journal;     /* file that records every host service call [none] */
  const char* ini;         /* INI file of the windows' places ["Vartu.INI"] */
} VartuHostOptions;

/* The buttons of a message, as bits (VARTU_BUTTON_OK | VARTU_BUTTON_CANCEL). */
enum VartuButton {
  VARTU_BUTTON_OK = 1,
  VARTU_BUTTON_YES = 2,
  VARTU_BUTTON_NO = 4,
  VARTU_BUTTON_CANCEL = 8,
  VARTU_BUTTON_ABORT = 16
};

/* The host services a host answers itself; a null member keeps the
   reference host's own answer. Each is called on the thread of the
   procedure that needs it, so several may come at once. */
typedef struct VartuHostServices {
  void* user; /* handed back to every callback */
  /* The destination dialog, when a report starts: writes the destination
     (at most 9 characters) and the base name of the outputs (at most 60)
     into the buffers, which hold the defaults; returns 0 to cancel. */
  int (*destination)(void* user, const char* procedure, char* destination, size_t destination_size,
                     char* base, size_t base_size);
  /* A message to the user: returns the button chosen, one of `buttons`.
     The reference host writes it to stderr and takes `default_button`. */
  unsigned (*message)(void* user, const char* text, const char* caption, unsigned buttons,
                      unsigned default_button);
  /* The preview of a report's pages (page files, in order; `incomplete`
     when the run was cancelled): returns nonzero to print them. The
     reference host closes it without printing. */
  int (*preview)(void* user, const char* procedure, const char* const* pages, size_t count,
                 int incomplete);
} VartuHostServices;

/* Opens the database and installs the host for the module; `services`
   may be null. Only one host at a time in a process. Returns null on
   failure, with the reason in `error` (when given). */
VARTU_C_API VartuHost* vartu_host_open(const VartuHostOptions* options, const VartuHostServices* services,
                                       char* error, size_t error_size);

/* Sets a context or module variable by its name ("GLO:FECHA_D") from a
   text: dates as 31.12.2024, 2024-12-31 or a day number. A value the
   variable cannot hold is refused whole. Returns 0, or -1 with the
   reason in `error`. */
VARTU_C_API int vartu_host_set(VartuHost* host, const char* name, const char* value, char* error,
                               size_t error_size);

/* The host's error and INI managers, for VARTU:INIT. */
VARTU_C_API void* vartu_host_error_manager(VartuHost* host);
VARTU_C_API void* vartu_host_ini_manager(VartuHost* host);

/* How the calling thread's last procedure ended: 1 completed, 2 cancelled
   (or ended on an error it reported), 0 when it set nothing. */
VARTU_C_API int vartu_host_response(void);

/* How many host services failed after a procedure ended (mail not
   delivered, a page not numbered) since the host opened. */
VARTU_C_API int vartu_host_failures(VartuHost* host);

/* Removes the host and closes its database; after VARTU:KILL. */
VARTU_C_API void vartu_host_close(VartuHost* host);

#ifdef __cplusplus
}
#endif

#endif /* VARTU_VARTU_H */
