// The interface texts in Italian, Spanish and French, keyed by their English text.
#include <array>

#include "TovinCore/Localization/TextTable.h"

namespace tovin {

namespace {

// clang-format off
constexpr std::array rows{
    // Token counts and the engines' status lines.
    TranslationRow{"%@ tokens", "%@ token", "%@ tokens", "%@ jetons"},
    TranslationRow{"Reading %@ tokens", "Lettura di %@ token", "Leyendo %@ tokens", "Lecture de %@ jetons"},
    TranslationRow{"Reading %@ tokens \u00B7 %d%%", "Lettura di %@ token \u00B7 %d%%", "Leyendo %@ tokens \u00B7 %d%%", "Lecture de %@ jetons \u00B7 %d %%"},
    TranslationRow{"Writing \u00B7 %@ tokens", "Scrittura \u00B7 %@ token", "Escribiendo \u00B7 %@ tokens", "\u00C9criture \u00B7 %@ jetons"},
    TranslationRow{"Getting the assistant ready", "Preparazione dell\u2019assistente", "Preparando el asistente", "Pr\u00E9paration de l\u2019assistant"},
    TranslationRow{"Loading the assistant", "Caricamento dell\u2019assistente", "Cargando el asistente", "Chargement de l\u2019assistant"},
    TranslationRow{"Restarting the assistant", "Riavvio dell\u2019assistente", "Reiniciando el asistente", "Red\u00E9marrage de l\u2019assistant"},
    TranslationRow{"Repairing the assistant", "Riparazione dell\u2019assistente", "Reparando el asistente", "R\u00E9paration de l\u2019assistant"},

    // Tasks.
    TranslationRow{"Getting started", "Si comincia", "Empezando", "D\u00E9marrage"},
    TranslationRow{"Interrupted. Run it again?", "Interrotta. Vuoi eseguirla di nuovo?", "Interrumpida. \u00BFEjecutarla de nuevo?", "Interrompue. La relancer\u00A0?"},
    TranslationRow{"You", "Tu", "T\u00FA", "Vous"},
    TranslationRow{"No project", "Nessun progetto", "Sin proyecto", "Aucun projet"},

    // Routine schedules.
    TranslationRow{"Every day", "Ogni giorno", "Cada d\u00EDa", "Chaque jour"},
    TranslationRow{"Every week", "Ogni settimana", "Cada semana", "Chaque semaine"},
    TranslationRow{"Every month", "Ogni mese", "Cada mes", "Chaque mois"},

    // Settings.
    TranslationRow{"Same as the system", "Come il sistema", "Igual que el sistema", "Comme le syst\u00E8me"},
    TranslationRow{"Key", "Chiave", "Clave", "Cl\u00E9"},
    TranslationRow{"Other (OpenAI-compatible)", "Altro (compatibile con OpenAI)", "Otro (compatible con OpenAI)", "Autre (compatible OpenAI)"},
    TranslationRow{"Memory", "Memoria", "Memoria", "M\u00E9moire"},
    TranslationRow{"Off", "Disattivato", "Desactivado", "D\u00E9sactiv\u00E9"},
    TranslationRow{"Free", "Gratis", "Gratis", "Gratuit"},
    TranslationRow{"Not reported", "Non indicato", "No indicado", "Non indiqu\u00E9"},
    TranslationRow{"Checking\u2026", "Verifica\u2026", "Comprobando\u2026", "V\u00E9rification\u2026"},
};
// clang-format on

}  // namespace

std::span<const TranslationRow> shippedTranslations() {
    return rows;
}

}  // namespace tovin
