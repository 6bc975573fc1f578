// The update and download texts: three fixed tables, chosen by the user's first preferred
// user-interface language (not by the language file).
#include "updates/update_texts.h"

#include <string>
#include <vector>

#include "platform/text/locale.h"

namespace updates {

// Each table is a function-local static constexpr, so its string_views point at literals that live
// for the whole program. They stay valid after the table is copied out by value.
const UpdateTexts& french_texts() {
  // Designated initializers must follow the field order of UpdateTexts, and a field left out is an
  // empty view, so a new field must be added to all three tables.
  static constexpr UpdateTexts kFrench{
      .title = "Mise à jour d'Ombelune Desktop",
      .update_available =
          "La version {v} est disponible (vous avez la {a}). Une sauvegarde est faite d'abord, "
          "puis l'application redémarre. Installer maintenant ?",
      .install = "Installer",
      .later = "Plus tard",
      .backup_failed =
          "La sauvegarde préalable a échoué : la mise à jour n'a pas été installée. Vos données ne "
          "sont pas touchées.",
      .install_failed = "La mise à jour n'a pas pu être installée. Nouvel essai plus tard.",
      .download = "Téléchargement",
      .download_failed = "Le téléchargement a échoué.",
      .file_saved = "Fichier enregistré :\n{f}",
      .open_file = "Ouvrir le fichier",
      .close = "Fermer",
      .file_update_verified =
          "Mise à jour vérifiée (signature Ombelune). Une sauvegarde est faite d'abord, puis "
          "Ombelune se ferme pour l'installer. Continuer ?",
      .backing_up = "Sauvegarde avant la mise à jour…",
      .downloading = "Téléchargement de la mise à jour {v}",
      .installing = "Installation de la mise à jour… Ombelune va redémarrer.",
  };
  // Returned by reference to the static table, so the reference stays valid for the program's
  // lifetime.
  return kFrench;
}

const UpdateTexts& english_texts() {
  // Placeholders are written as in the other tables: {v} and {a} in update_available, {v} in
  // downloading, and {f} in file_saved.
  static constexpr UpdateTexts kEnglish{
      .title = "Ombelune Desktop update",
      .update_available =
          "Version {v} is available (you have {a}). A backup is made first, then the app restarts. "
          "Install now?",
      .install = "Install",
      .later = "Later",
      .backup_failed =
          "The prior backup failed: the update was not installed. Your data is not affected.",
      .install_failed = "The update could not be installed. It will be retried later.",
      .download = "Download",
      .download_failed = "The download failed.",
      .file_saved = "File saved:\n{f}",
      .open_file = "Open the file",
      .close = "Close",
      .file_update_verified =
          "Update verified (Ombelune signature). A backup is made first, then Ombelune closes to "
          "install it. Continue?",
      .backing_up = "Backing up before the update…",
      .downloading = "Downloading update {v}",
      .installing = "Installing the update… Ombelune will restart.",
  };
  // install and later become the two buttons of each confirmation dialog.
  return kEnglish;
}

const UpdateTexts& arabic_texts() {
  // The placeholders are kept verbatim inside the Arabic text, so the same replacements apply.
  static constexpr UpdateTexts kArabic{
      .title = "تحديث Ombelune Desktop",
      .update_available =
          "الإصدار {v} متاح (لديك {a}). سيتم إنشاء نسخة احتياطية ثم إعادة تشغيل التطبيق. هل تريد "
          "التثبيت الآن؟",
      .install = "تثبيت",
      .later = "لاحقًا",
      .backup_failed = "تعذّرت النسخة الاحتياطية: لم يُثبَّت التحديث. بياناتك لم تتأثر.",
      .install_failed = "تعذّر تثبيت التحديث. ستُعاد المحاولة لاحقًا.",
      .download = "التنزيل",
      .download_failed = "فشل التنزيل.",
      .file_saved = "تم حفظ الملف:\n{f}",
      .open_file = "فتح الملف",
      .close = "إغلاق",
      .file_update_verified =
          "تم التحقق من التحديث (توقيع Ombelune). سيتم إنشاء نسخة احتياطية ثم إغلاق Ombelune "
          "لتثبيته. هل تريد المتابعة؟",
      .backing_up = "جارٍ إنشاء نسخة احتياطية قبل التحديث…",
      .downloading = "تنزيل التحديث {v}",
      .installing = "جارٍ تثبيت التحديث… سيُعاد تشغيل Ombelune.",
  };
  return kArabic;
}
// Returns a copy of the chosen table; only views are copied, so the texts still point at the
// static literals.
UpdateTexts update_texts_for(const std::vector<std::string>& languages) {
  switch (platform::ui_language_of(languages)) {
    case platform::UiLanguage::arabic:
      return arabic_texts();
    case platform::UiLanguage::french:
      return french_texts();
    case platform::UiLanguage::english:
      // English, and any value the switch does not list, share the fallback after the switch.
      break;
  }
  return english_texts();
}

// Reads the preferred languages on every call; nothing is cached here.
UpdateTexts update_texts() { return update_texts_for(platform::preferred_ui_languages()); }

}  // namespace updates
