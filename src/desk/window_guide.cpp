/*
 * Holds the Spanish help text for thirteen windows about equipment, its maintenance and its
 * repairs, and hands it out as one read-only table. Each entry joins a window's code, a
 * description written as an HTML paragraph, and a list pairing the captions of its controls with
 * what they do. Sentences that several windows share come from the constants at the top; where a
 * control behaves differently, the entry spells out its own text. The table is built on the first
 * request and kept, so later calls get the same object. The texts only describe behaviour: when a
 * window's rules change, its entry must be edited by hand.
 */
#include "window_guide.h"

namespace vartu::desk {

namespace {

// Said the same way in every window that has them.
constexpr const char* kCalendar = "Abre el calendario para elegir la fecha que está a su izquierda.";
// Fits a "..." button only where it picks an equipment number and stands to the right of the field
// it fills, since the sentence points the reader to the left. Four windows use it. Where the same
// caption opens another list, as with the operating units in WNDMSIUOPPRG, the codes of a field in
// FRMCLAMAQ, or either equipment or units in WNDUOREPORTADAS, the entry writes its own sentence;
// putting this constant there would send the reader to the wrong list.
constexpr const char* kEquipmentList = "Abre la lista de equipos para elegir el número que está a su izquierda.";
// For "Salir" buttons with nothing more to tell than that the window closes. WNDSLCMAQ does not
// use it, because leaving that window also clears «Pagina Por Rompimiento» for the next time, and
// the two "Cancelar" buttons have their own texts because they must say what becomes of the
// choices. Before using it in a new entry, check that closing has no such side effect worth
// telling.
constexpr const char* kClose = "Cierra la ventana.";
// Serves both the "Desde" and the "Hasta" heading, so it has to explain the pair and not one end:
// with 100 on the left and 200 on the right, 100 and 200 are both included. It suits windows where
// these words head two columns and the row captions, such as "Equipo :" or "Fecha :", say what the
// range is of. Where they label a field or a list column of their own, as in WININFDTRV,
// WNDSLCMAQ, WINCLAMAQ and FRMCLAMAQ, each end gets its own text. The compiler joins the two
// literals with nothing between them, so the space closing the first is needed.
constexpr const char* kRangeHeads =
    "Encabezan las dos columnas de un rango: a la izquierda el primer valor, a la derecha el último; los dos "
    "entran.";

}  // namespace

// Gives access to the whole table; finding one window means searching the vector for its code,
// which is the first string of an entry. No two entries share a code, and the vector keeps the
// order written here, which is not alphabetical, so a binary search by code would not work. Codes
// differ in their prefix (WIN, WND, FRM), so a lookup has to use the full string. The result is a
// const reference: callers can read and keep it but cannot add or correct entries at run time.
const std::vector<WindowGuide>& windowGuides() {
  // The local static is filled when control first passes here; C++ makes concurrent first callers
  // wait until it is complete, and an exception during filling leaves it unbuilt, to be tried
  // again on the next call. Captions keep their exact punctuation: "Desde :" and "Desde" are
  // different keys. No window lists a caption twice, so one "..." or "C" text covers all such
  // buttons in it. Control texts may also hold italic tags, so they are markup too. Boundary days
  // matter in the wording: in WNDGRADOMSI, with the 10th as reference, work scheduled on the 10th
  // is 0 days late, and on the 11th is due in 1 day.
  static const std::vector<WindowGuide> guides = {
      {"WININFDTRV",
       "<p>Saca el informe <i>Reubicacion de Equipos</i>. Para cada equipo, ordenados por su descripción, "
       "muestra dónde está hoy en cada nivel de la estructura administrativa de la compañía y desde cuándo "
       "(«Localizacion Actual»), y la historia de sus reubicaciones en cada nivel: el valor anterior, la fecha "
       "del cambio, la fecha desde la que rige y su motivo.</p>",
       {{"Tipo de Informe :",
         "Qué muestra el informe: «Localizacion Actual», solo la ubicación de hoy; «Solo Cambios», solo las "
         "reubicaciones (lo que propone la ventana al abrirse); «Ambos», las dos cosas."},
        {"En Rango de Equipos ?",
         "Marcada, el informe trae solo los equipos cuyo número está entre «Desde» y «Hasta», que aparecen al "
         "marcarla; sin marcar, todos los equipos."},
        {"Desde :",
         "El primer número de equipo del rango. Un número que no existe abre la lista de equipos; si «Hasta» "
         "queda menor, toma este mismo valor."},
        {"Hasta :", "El último número de equipo del rango (entra en el informe)."},
        {"...", kEquipmentList},
        {"En Rango de Fechas ?",
         "Marcada, limita el informe a un período, del día «Del» al día «Al»: solo salen los equipos "
         "adquiridos en él y, de ellos, solo los cambios que rigen desde un día del período."},
        {"Del :", "El primer día del período."},
        {"Al :", "El último día del período (entra en el informe)."},
        {"C", kCalendar},
        {"Informe",
         "Saca el informe con estos criterios, después de preguntar su destino. Si no está definida la "
         "ubicación del logotipo de los informes (la variable del sistema RPT:Logo), avisa «Defina Ubicacion "
         "del Logo» y no saca nada."},
        {"Salir", kClose}}},

      {"WNDGRADOMSI",
       "<p>Cuenta el mantenimiento preventivo pendiente frente a una fecha de referencia: cuánto está ya "
       "atrasado (hasta 30 días, de 31 a 60, de 61 a 90 y más de 90) y cuánto vence pronto (en 1 a 30 días, "
       "en 31 a 60 y después), con el total de cada grupo y un «Total General» al final.</p>",
       {{"Analisis por :",
         "Cómo se agrupa la cuenta: «Preventivo», un grupo por mantenimiento (equipo y periodicidad), por fecha "
         "programada; «Actividad» (lo que propone la ventana), un resumen por instrucción; «Actividad "
         "Detallado», por instrucción con una línea por mantenimiento. Por actividad, un mantenimiento con "
         "varias instrucciones cuenta en cada una de ellas."},
        {"Cumplimiento Al :",
         "La fecha de referencia (hoy, al abrir la ventana). Un mantenimiento programado ese mismo día cuenta "
         "como atrasado de 0 días."},
        {"C", kCalendar},
        {"Selecciona Equipos ?",
         "Marcada, solo cuenta los mantenimientos de los equipos entre «Desde» y «Hasta», que aparecen al "
         "marcarla; sin marcar, los de todos los equipos."},
        {"Desde", kRangeHeads},
        {"Hasta", kRangeHeads},
        {"Equipo :",
         "El primer y el último número de equipo del rango. Un número que no existe abre la lista de equipos."},
        {"...", kEquipmentList},
        {"Aceptar",
         "Saca el informe elegido en «Analisis por :». Está activo cuando hay fecha de referencia y, si se "
         "seleccionan equipos, los dos números del rango."},
        {"Salir", kClose}}},

      {"WNDMSIPRG",
       "<p>El estado del mantenimiento preventivo pendiente que se programa por calendario: una línea por "
       "mantenimiento, por fecha programada, con su equipo, su periodicidad y los días de atraso o los que "
       "faltan respecto de la fecha de referencia. El que vence por uso (horas, kilómetros) está en "
       "<i>Estado de Mantenimiento por Unidades Operativas</i>.</p>",
       {{"Programadas Hasta :", "La fecha de referencia (hoy, al abrir la ventana)."},
        {"C", kCalendar},
        {"Programadas",
         "Informe <i>Estado de Mantenimiento Preventivo</i>: solo los mantenimientos programados hasta la fecha "
         "de referencia."},
        {"General",
         "Informe <i>Estado de Mantenimiento Preventivo General</i>: todos los pendientes, también los "
         "programados después de esa fecha."},
        {"Salir", kClose}}},

      {"WNDMSIUOPPRG",
       "<p>El estado del mantenimiento preventivo pendiente que vence por uso, en una unidad operativa (horas, "
       "kilómetros u otra): por cada mantenimiento, la cantidad a la que toca, lo reportado hasta ahora, lo "
       "que falta, su umbral de alerta y una marca cuando lo que falta ya no llega a ese umbral. Sale ordenado "
       "por la cantidad reportada.</p>",
       {{"Unidades Operativas :",
         "El código de la unidad operativa. Uno que no existe abre la lista de unidades; en blanco salen los "
         "mantenimientos que no tienen unidad."},
        {"...", "Abre la lista de unidades operativas para elegir el código."},
        {"UO Menores a :",
         "El límite de «Programadas» (1000, al abrir la ventana): salen los mantenimientos cuya cantidad de "
         "referencia no lo pasa."},
        {"Programadas", "Solo los mantenimientos cuya cantidad de referencia no pasa de «UO Menores a :»."},
        {"General", "Todos los mantenimientos pendientes de la unidad."},
        {"Salir", kClose}}},

      {"WNDPROGRAMAMSI",
       "<p>El programa de mantenimiento preventivo: lo que hay que hacer hasta una fecha, es decir todo el "
       "mantenimiento pendiente programado hasta ese día, en una de cinco vistas.</p>",
       {{"Hasta la Fecha :",
         "La fecha límite (hoy, al abrir la ventana): entran los mantenimientos programados hasta ese día "
         "inclusive."},
        {"C", kCalendar},
        {"De :",
         "La vista: «Actividades», por instrucción; «Materiales» (la que propone la ventana), los materiales "
         "que hacen falta; «Trabajadores», por cuadrilla y sus trabajadores; «Preventivo», una lista corta de "
         "los mantenimientos agrupada por fecha programada; «General», una hoja de trabajo por mantenimiento, "
         "con el equipo y su ubicación, las cuadrillas y sus integrantes, los materiales y las "
         "instrucciones."},
        {"Continuar", "Saca la vista elegida en «De :»."},
        {"Salir", kClose}}},

      {"WNDSLCMAQ",
       "<p>El catálogo de los equipos de la compañía, con su fecha y su valor de adquisición. Puede limitarse "
       "a un rango de números, listar bajo cada equipo los equipos asociados a él y agruparse por campos de "
       "clasificación (los niveles de la estructura administrativa, el tipo y la clase de equipo), con la "
       "cantidad y el valor de cada grupo.</p>",
       {{"Clasificado ?",
         "Marcada (así abre la ventana), «Continua» abre antes <i>Seleccion de Campos de Clasificacion</i> para "
         "elegir por qué campos agrupar; sin marcar, el catálogo sale sin grupos, con un total al final."},
        {"Pagina Por Rompimiento", "Cada grupo empieza en una página nueva (solo con «Clasificado ?»)."},
        {"Por Descripcion ?", "Los equipos de cada grupo por su descripción, en lugar de por su número."},
        {"Equipos Asociados ?", "Bajo cada equipo, la lista de los equipos asociados a él."},
        {"Entre Rangos ?",
         "Solo los equipos entre «Desde» y «Hasta», que aparecen al marcarla; «Continua» no aparece hasta que "
         "estén los dos."},
        {"Desde",
         "El primer número de equipo del rango. Al aceptarlo, «Hasta» toma el mismo valor, para cambiarlo si "
         "se quiere un rango mayor; un número que no existe abre la lista de equipos."},
        {"Hasta", "El último número de equipo del rango (entra en el catálogo)."},
        {"...", kEquipmentList},
        {"Continua",
         "Sigue hacia el catálogo: primero la selección de campos de clasificación, si «Clasificado ?» está "
         "marcada, y luego el destino del informe."},
        {"Ayuda", "Un resumen de estas opciones."},
        {"Salir", "Cierra la ventana; «Pagina Por Rompimiento» queda sin marcar para la próxima vez."}}},

      {"WINCLAMAQ",
       "<p>Se abre desde el catálogo de equipos cuando «Clasificado ?» está marcada. Lista los campos por los "
       "que se puede agrupar el catálogo: los niveles de la estructura administrativa de la compañía, «Tipo "
       "Equipo» y «Clase Equipo». Los campos con prioridad agrupan el catálogo, en el orden de su prioridad, "
       "y solo entran los equipos cuyo valor está dentro de su rango.</p>",
       {{"Unidad Organizacional", "La lista de los campos de clasificación, con su prioridad y su rango."},
        {"Prioridad",
         "0: el campo no agrupa. 1, 2, 3…: el orden de los grupos, del más amplio al más detallado."},
        {"Nombre", "El nombre del campo, como lo llama la compañía."},
        {"Desde", "El primer valor del campo que entra en el catálogo."},
        {"Hasta", "El último valor del campo que entra en el catálogo."},
        {"Indicar Clasificacion",
         "Abre <i>Asignar Clasificacion</i> para el campo elegido en la lista, donde se le da prioridad y "
         "rango."},
        {"Continuar con Informe",
         "Vuelve al catálogo con los campos que tienen prioridad. Si ninguno la tiene, avisa «No Indico "
         "Clasificacion» y el catálogo sale sin grupos."},
        {"Cancelar", "Cierra la ventana; el catálogo sale sin grupos."}}},

      {"FRMCLAMAQ",
       "<p>Da a un campo de clasificación del catálogo su prioridad y su rango. Se abre con «Indicar "
       "Clasificacion» en <i>Seleccion de Campos de Clasificacion</i>.</p>",
       {{"Clasificacion :", "El campo de clasificación que se está asignando."},
        {"Prioridad",
         "0 si el campo no agrupa; si no, su lugar entre los campos elegidos (1, el grupo más amplio)."},
        {"Desde",
         "El primer código del campo que entra. Uno que no existe abre la lista de códigos; si «Hasta» está "
         "en blanco, toma este mismo valor."},
        {"Hasta", "El último código del campo que entra."},
        {"...", "Abre la lista de los códigos del campo (de la estructura, o de los tipos o clases de equipo)."},
        {"Aceptar", "Guarda la prioridad y el rango en la lista."},
        {"Cancelar", "Cierra sin cambiar nada."}}},

      {"WNDUOREPORTADAS",
       "<p>Las lecturas de uso que se reportan de los equipos (horas, kilómetros y otras unidades "
       "operativas): el equipo, la unidad, la fecha y la cantidad, en una de tres ordenaciones, con el total "
       "de cada grupo.</p>",
       {{"Clasificacion por :",
         "«Fechas»: las lecturas entre dos fechas, por fecha, con su total; «Equipos» (lo que propone la "
         "ventana): las de un rango de equipos, por equipo y fecha; «Unidades Operativas»: las de un rango de "
         "unidades, por unidad, equipo y fecha. Solo se ve la fila de criterios de la ordenación elegida."},
        {"Desde", kRangeHeads},
        {"Hasta", kRangeHeads},
        {"Equipo :",
         "El rango de números de equipo («Equipos»). Un número que no existe abre la lista de equipos; si el "
         "segundo queda menor que el primero, toma su valor."},
        {"Fecha :", "El período de las lecturas («Fechas»)."},
        {"Unidad Operativa :",
         "El rango de códigos de unidad operativa («Unidades Operativas»). Un código que no existe abre la "
         "lista de unidades."},
        {"...", "Abre la lista de equipos o de unidades operativas para elegir el valor de su izquierda."},
        {"C", kCalendar},
        {"Aceptar", "Saca el informe de la ordenación elegida; está activo cuando su fila está completa."},
        {"Salir", kClose}}},

      {"WNDRPTHMP",
       "<p>El histórico de los mantenimientos hechos en un período, por fecha y, en cada fecha, por "
       "mantenimiento (equipo y periodicidad): si fue preventivo o correctivo, la ubicación del equipo y, si "
       "se pide, las cuadrillas con sus horas e integrantes, los materiales con sus cantidades estimadas y "
       "reales y las instrucciones con su fecha de cumplimiento. Cada fecha cierra con la cantidad de "
       "preventivos y de correctivos.</p>",
       {{"De :",
         "Qué mantenimientos: «Preventivos», «Correctivos» o «Ambos» (lo que propone la ventana). La elección "
         "sale también en el título del informe."},
        {"Selecciona Equipos ?",
         "Marcada, solo los mantenimientos de los equipos entre los dos números de «Equipo :», que aparecen al "
         "marcarla."},
        {"Equipo :",
         "El primer y el último número de equipo del rango. Un número que no existe abre la lista de equipos; "
         "si el segundo queda menor que el primero, toma su valor."},
        {"...", kEquipmentList},
        {"Desde", kRangeHeads},
        {"Hasta", kRangeHeads},
        {"Fecha :",
         "El período de los mantenimientos (de hoy a dentro de 30 días, al abrir la ventana); los dos días "
         "entran."},
        {"C", kCalendar},
        {"Imprimir", "Qué detalle lleva cada mantenimiento, además de su equipo y su ubicación."},
        {"Instructivo ?", "Las instrucciones del mantenimiento, con su fecha de cumplimiento."},
        {"Cuadrillas ?", "Las cuadrillas que lo hicieron, con sus horas estimadas y reales y sus integrantes."},
        {"Materiales ?", "Los materiales usados, con sus cantidades estimadas y reales."},
        {"Aceptar",
         "Saca el informe. Sin las dos fechas, o con «Selecciona Equipos ?» marcada y un número en blanco, "
         "avisa «Diligencie campos Solicitados» y no saca nada."},
        {"Salir", kClose}}},

      {"WNDNRPCOSTOS",
       "<p>Los costos de las reparaciones externas terminadas (estado «R») que volvieron del taller en un "
       "período: por cada reparación, lo cotizado y lo real de mano de obra y de materiales, con el total "
       "real de cada grupo y, al pie de cada página, lo acumulado hasta ella (la última lleva el total "
       "general).</p>",
       {{"Desde", kRangeHeads},
        {"Hasta", kRangeHeads},
        {"Fecha :",
         "El período: entran las reparaciones cuya fecha de regreso cae entre las dos fechas. La ventana no "
         "propone fechas: muestra las últimas usadas."},
        {"C", kCalendar},
        {"Por Equipo", "Informe <i>Costo de Reparaciones Externas por Equipo</i>: agrupado por equipo."},
        {"Por Taller", "Informe <i>Costo de Reparaciones Externas por Taller</i>: agrupado por taller."},
        {"Salir", kClose}}},

      {"WNDNRPFECHAS",
       "<p>Las reparaciones externas que deben volver del taller entre dos fechas (su fecha prometida de "
       "regreso), una línea por reparación, por equipo: el taller, las fechas de salida, prometida y de "
       "regreso, el trabajo y los valores cotizado y real. No salen las de estado «N»; una que ya volvió sale "
       "si su fecha prometida entra.</p>",
       {{"Desde", kRangeHeads},
        {"Hasta", kRangeHeads},
        {"Fecha :",
         "El período de la fecha prometida de regreso. La ventana no propone fechas: muestra las últimas "
         "usadas."},
        {"C", kCalendar},
        {"Aceptar", "Saca el informe."},
        {"Salir", kClose}}},

      {"WNDNRPVENC",
       "<p>Las reparaciones externas vencidas a una fecha: las que debían volver del taller ese día o antes "
       "(y las que no tienen fecha prometida), una línea por reparación, por equipo, como en <i>Pendientes de "
       "Llegar Entre Fechas</i>. No salen las de estado «N».</p>",
       {{"Fecha Limite :",
         "El último día de la fecha prometida de regreso que entra. La ventana no propone fecha: muestra la "
         "última usada."},
        {"C", kCalendar},
        {"Aceptar", "Saca el informe."},
        {"Salir", kClose}}},
  };
  // Returns the static itself, not a copy, so the reference stays valid after the call and until
  // static objects are destroyed at program exit; destructors of other statics should not count on
  // it. As the vector is const and does not grow, pointers to its entries hold for just as long.
  // Storing the result in a plain auto variable would copy every entry; bind it to a const
  // reference instead. Entries that describe linked windows must agree with each other: WNDSLCMAQ
  // leads to WINCLAMAQ, which opens FRMCLAMAQ, and all three rely on priority 0 meaning that a
  // field does not group, with 1 as the broadest group.
  return guides;
}

}  // namespace vartu::desk
