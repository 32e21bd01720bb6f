/*
 * Picks a control's spoken name from a constant table: the enum value selects the row, the current
 * language key the column.
 */
#include "UAccessibleTexts.h"

#include "ULanguageManager.h"

namespace {
struct TRow {
  const char *English;
  const char *Simplified;
  const char *Traditional;
  const char *Japanese;
};

// In the order of TAccessibleText.
constexpr TRow kRows[] = {
    {"Close", "关闭", "關閉", "閉じる"},
    {"Minimise", "最小化", "最小化", "最小化"},
    {"Project", "项目", "專案", "プロジェクト"},
    {"Team", "团队", "團隊", "チーム"},
    {"Preview port", "预览端口", "預覽連接埠", "プレビューのポート"},
    {"Please wait", "请稍候", "請稍候", "お待ちください"},
    {"Brio", "Brio", "Brio", "Brio"},
};
} // namespace

// AText indexes kRows unchecked, so a new enum value needs a row at the same position. Without a
// language manager, or with an unlisted key, English stays: Port is row 4, "Preview port".
QString AccessibleText(TAccessibleText AText) {
  const TRow &row = kRows[int(AText)];
  const QString key = LanguageManager() ? LanguageManager()->CurrentLanguageID().LangKey : QString();
  const char *text = row.English;
  if (key == QLatin1String("zh-CN"))
    text = row.Simplified;
  else if (key == QLatin1String("zh-TW"))
    text = row.Traditional;
  else if (key == QLatin1String("ja-JP"))
    text = row.Japanese;
  return QString::fromUtf8(text);
}
