/*
 * Writes a heading with the key columns joined by ", " and two cautions: null or repeated keys,
 * and rows deleted at the source.
 */
#include "commands/dataset/dedup_warning.h"

#include "base/fmt.h"
#include "base/strings.h"

namespace commands {

void printPrimaryKeyDedupWarning(std::ostream& err, const std::vector<std::string>& keyColumns) {
  err << base::Format("\n⚠ 主键去重增量注意事项（主键: %s）:\n", base::Join(keyColumns, ", "));
  err << "  - 主键列必须非空且唯一：主键含 null 时去重行为未定义，可能静默丢行或产生重复\n";
  err << "  - 增量只同步新增/更新，源端删除的行会在数据集中残留，需周期全量更新或 preClean 兜底\n";
}

}  // namespace commands
