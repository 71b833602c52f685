/*
 * A small host of the Vartu reports module, in C: loads the installed
 * module with dlopen, lists its entry points and runs one report over a
 * database, to the output the destination dialog answers.
 *
 *   vartu-example-host [DATABASE [ENTRY [DESTINATION BASE]]]
 *   vartu-example-host vartu-demo.sqlite RPTTCO Archivo tco     -> tco.syt
 *   vartu-example-host vartu-demo.sqlite RPTTCO cancel          -> the dialog cancelled
 *
 * Build it against an installed tree with pkg-config,
 *   cc host.c $(pkg-config --cflags --libs vartu) -ldl -lpthread \
 *      -DVARTU_MODULE="\"$(pkg-config --variable=module vartu)\""
 * or with CMake (this folder's CMakeLists.txt, find_package(Vartu)).
 */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <vartu/vartu.h>

#ifndef VARTU_MODULE
#define VARTU_MODULE "libvartu.so"
#endif

struct answer {
  const char* destination;
  const char* base;
};

/* The destination dialog: this host answers it from its command line. */
static int choose_destination(void* user, const char* procedure, char* destination, size_t destination_size,
                              char* base, size_t base_size) {
  const struct answer* a = user;
  if (strcmp(a->destination, "cancel") == 0) {
    printf("destino de %s: cancelado\n", procedure);
    return 0;
  }
  printf("destino de %s: %s %s\n", procedure, a->destination, a->base);
  snprintf(destination, destination_size, "%s", a->destination);
  snprintf(base, base_size, "%s", a->base);
  return 1;
}

static unsigned show_message(void* user, const char* text, const char* caption, unsigned buttons,
                             unsigned default_button) {
  (void)user;
  (void)buttons;
  fprintf(stderr, "%s: %s\n", caption, text);
  return default_button;
}

/* The module asks for the entry's procedure to be called on a thread of
   the host's own, which waits for its end. */
static void* run_entry(void* procedure) {
  ((VartuProcedureFn)procedure)();
  return (void*)(long)vartu_host_response();
}

static const VartuEntry* find(const VartuEntry* table, size_t count, const char* name) {
  for (size_t i = 0; i < count; ++i)
    if (strcmp(table[i].name, name) == 0) return &table[i];
  return NULL;
}

int main(int argc, char** argv) {
  const char* database = argc > 1 ? argv[1] : "vartu-demo.sqlite";
  char entry[64];
  snprintf(entry, sizeof entry, "VARTU:%s", argc > 2 ? argv[2] : "RPTTCO");
  struct answer answer = {argc > 3 ? argv[3] : "Archivo", argc > 4 ? argv[4] : "vartu-ejemplo"};

  void* module = dlopen(VARTU_MODULE, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "no se pudo cargar el módulo: %s\n", dlerror());
    return 1;
  }
  VartuEntryTableFn entry_table = (VartuEntryTableFn)dlsym(module, VARTU_ENTRY_TABLE_SYMBOL);
  if (!entry_table) {
    fprintf(stderr, "el módulo no tiene tabla de entradas\n");
    return 1;
  }
  size_t count = 0;
  const VartuEntry* table = entry_table(&count);
  for (size_t i = 0; i < count; ++i) printf("%s\t%s\n", table[i].name, table[i].title);

  const VartuEntry* init = find(table, count, "VARTU:INIT");
  const VartuEntry* kill = find(table, count, "VARTU:KILL");
  const VartuEntry* report = find(table, count, entry);
  if (!init || !kill || !report || report->kind != VARTU_ENTRY_PROC) {
    fprintf(stderr, "entrada desconocida: %s\n", entry);
    return 1;
  }

  VartuHostOptions options = {0};
  options.database = database;
  VartuHostServices services = {0};
  services.user = &answer;
  services.destination = choose_destination;
  services.message = show_message;
  char error[512];
  VartuHost* host = vartu_host_open(&options, &services, error, sizeof error);
  if (!host) {
    fprintf(stderr, "vartu: %s\n", error);
    return 1;
  }

  ((VartuInitFn)init->function)(vartu_host_error_manager(host), vartu_host_ini_manager(host));
  pthread_t thread;
  void* response = NULL;
  pthread_create(&thread, NULL, run_entry, report->function);
  pthread_join(thread, &response);
  ((VartuProcedureFn)kill->function)();
  int failures = vartu_host_failures(host);
  /* The table is the module's: read it before the module goes. */
  printf("%s: %s\n", report->name, (long)response == 1 ? "terminado" : "cancelado");
  vartu_host_close(host);
  dlclose(module);
  return (long)response == 1 ? (failures ? 3 : 0) : 2;
}
