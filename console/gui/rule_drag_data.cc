/*
 * Packs dragged keys into the console's own MIME type and reads them back. The stream holds a kind
 * flag (0 for objects, 1 for resources), the kind's code, a count, and then each key as an
 * unsigned 32-bit value. For two programs with keys 3 and 7 it holds 0, the program code, 2, 3, 7.
 */
#include "console/gui/rule_drag_data.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace kestrel::console {
namespace {

// At most this many keys are read from one drag.
constexpr quint32 kMaxDraggedIds = 100000;

}  // namespace

QMimeData* EncodeDraggedItems(const DraggedItems& items) {
  if (items.ids.empty()) return nullptr;
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << static_cast<qint32>(items.objects ? 0 : 1)
      << static_cast<qint32>(items.objects ? db::CodeOf(items.object_kind)
                                           : static_cast<int32_t>(items.resource_kind))
      << static_cast<quint32>(items.ids.size());
  for (uint32_t id : items.ids) out << static_cast<quint32>(id);
  auto* data = new QMimeData;
  data->setData(kRuleItemsMimeType, bytes);
  return data;
}

std::optional<DraggedItems> DecodeDraggedItems(const QMimeData* data) {
  if (data == nullptr || !data->hasFormat(kRuleItemsMimeType)) return std::nullopt;
  QByteArray bytes = data->data(kRuleItemsMimeType);
  QDataStream in(bytes);
  qint32 what = -1, kind = 0;
  quint32 count = 0;
  in >> what >> kind >> count;
  // The count is checked before any key is read, so a damaged header cannot start a loop of
  // billions of reads.
  if (in.status() != QDataStream::Ok || count == 0 || count > kMaxDraggedIds) return std::nullopt;
  DraggedItems items;
  if (what == 0 && (kind == db::CodeOf(db::RuleObjectKind::kProgram) ||
                    kind == db::CodeOf(db::RuleObjectKind::kGroup))) {
    items.objects = true;
    items.object_kind = static_cast<db::RuleObjectKind>(kind);
  } else if (what == 1 && kind >= 1 && kind <= 8) {
    items.objects = false;
    items.resource_kind = static_cast<ResourceKind>(kind);
  } else {
    return std::nullopt;
  }
  for (quint32 i = 0; i < count; ++i) {
    quint32 id = 0;
    in >> id;
    // A stream that ends before count keys have been read rejects the drag instead of returning a
    // short list.
    if (in.status() != QDataStream::Ok) return std::nullopt;
    items.ids.push_back(id);
  }
  return items;
}

}  // namespace kestrel::console
