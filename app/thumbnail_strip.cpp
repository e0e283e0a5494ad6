/*
 * Keeps a strip of picture tiles whose thumbnails are decoded on a small thread pool. A new tile
 * goes in at row 0 under a fresh id; a pool task reads the file and queues the image back to the
 * GUI thread, which finds the tile by that id, since rows shift as tiles arrive. The list, the id
 * map and the byte counts are touched on the GUI thread alone and must change together. Tasks
 * share one atomic with it, the lowest live id, so that they can skip tiles that have gone.
 */
#include "app/thumbnail_strip.h"

#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "app/desktop.h"
#include "app/widget_window.h"

namespace tarnwick {
namespace {

// A tile drawn in code: a frame, and a mark in it (none while the thumbnail is decoded).
enum class Mark : uint8_t { kNone, kCross, kQuestion };

QIcon DrawTile(Mark mark) {
  const int size = ThumbnailStrip::kTileSize;
  QPixmap pixmap(size, size);
  pixmap.fill(QColor(236, 236, 236));
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(190, 190, 190), 1));
  // The outline reaches one pixel past the width it is given, so 71 keeps the right and bottom
  // edges inside a tile of 72.
  painter.drawRect(0, 0, size - 1, size - 1);
  if (mark == Mark::kCross) {
    painter.setPen(QPen(QColor(200, 40, 40), 4, Qt::SolidLine, Qt::RoundCap));
    // For a tile of 72, m is 18 and the cross runs between 18 and 54 on both axes.
    const int m = size / 4;
    painter.drawLine(m, m, size - m, size - m);
    painter.drawLine(size - m, m, m, size - m);
  } else if (mark == Mark::kQuestion) {
    QFont font = painter.font();
    font.setPixelSize(size / 2);
    painter.setFont(font);
    painter.setPen(QColor(120, 120, 120));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("?"));
  }
  painter.end();
  return QIcon(pixmap);
}

// The picture at path, at most kTileSize on its longer side. Decoded at that size where the
// format can (JPEG scales while it decodes), else scaled after. Null when it cannot be read.
QImage ReadThumbnail(const QString& path) {
  // Runs on a pool thread, so it works on QImage; the QPixmap is made later, in OnDecoded.
  const int size = ThumbnailStrip::kTileSize;
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);  // a picture may carry another format's extension
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (full.isValid() && (full.width() > size || full.height() > size)) {
    // 1440x720 becomes 72x36. A very flat picture such as 5000x10 would come out as 72x0, so each
    // side is raised to at least 1.
    reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  // Catches pictures whose size was not known before the read, which were decoded in full.
  if (!image.isNull() && (image.width() > size || image.height() > size)) {
    image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image;
}

}  // namespace

ThumbnailStrip::ThumbnailStrip(QWidget* parent)
    : QListWidget(parent), oldestLive_(std::make_shared<std::atomic<quint64>>(0)) {
  decoders_.setMaxThreadCount(kDecoders);
  setViewMode(QListView::IconMode);
  setFlow(QListView::LeftToRight);
  setWrapping(false);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setUniformItemSizes(true);
  setIconSize(QSize(kTileSize, kTileSize));
  setGridSize(QSize(kTileSize + 8, kTileSize + 8));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  waiting_ = DrawTile(Mark::kNone);
  failed_ = DrawTile(Mark::kCross);
  unreadable_ = DrawTile(Mark::kQuestion);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenPicture(row(item)); });
}

ThumbnailStrip::~ThumbnailStrip() {
  // Tasks not yet started are dropped first, so the wait covers only those in progress. It has to
  // happen in this body, while the object is still whole, because a running task posts its result
  // to it.
  decoders_.clear();
  decoders_.waitForDone();
}

void ThumbnailStrip::AddPicture(const PictureTile& tile) {
  const QString path = ToQString(tile.path);
  // Ids only grow and new tiles go in at row 0, so the last row holds the lowest id. DropOldest
  // relies on this.
  const quint64 id = nextId_++;
  auto* item = new QListWidgetItem();
  item->setData(kPathRole, path);
  item->setData(kStateRole, static_cast<int>(tile.state));
  item->setData(kIdRole, id);
  const QString name = QFileInfo(path).fileName();
  if (tile.state == PictureState::kFailed) {
    item->setIcon(failed_);
    // One arg() call with three values fills the markers in a single pass. With chained calls, a
    // "%2F" inside the address would be taken for the marker %2.
    item->setToolTip(
        QStringLiteral("%1\n%2\n%3").arg(ToQString(tile.address), name, ToQString(tile.reason)));
  } else {
    item->setIcon(waiting_);
    item->setToolTip(path);
  }
  insertItem(0, item);
  items_[id] = item;
  if (tile.state != PictureState::kFailed) {
    Decode(id, path);
  }
  // The 401st tile pushes out the one at row 400; the tile just added is at row 0 and stays.
  while (count() > kMaxTiles) {
    DropOldest();
  }
}

void ThumbnailStrip::DropOldest() {
  // takeItem hands the item over to the caller, hence the delete at the end.
  QListWidgetItem* oldest = takeItem(count() - 1);
  if (oldest == nullptr) {
    return;
  }
  const quint64 id = oldest->data(kIdRole).toULongLong();
  items_.erase(id);
  // A failed, unreadable or still waiting tile has no entry here and adds nothing to the total.
  if (const auto it = bytes_.find(id); it != bytes_.end()) {
    thumbnailBytes_ -= it->second;
    bytes_.erase(it);
  }
  // The map is ordered, so its first key is the lowest live id: with ids 0 to 400 and 0 dropped,
  // this stores 1. With no tiles left, nextId_ puts every id handed out so far below the mark.
  oldestLive_->store(items_.empty() ? nextId_ : items_.begin()->first);
  delete oldest;
}

void ThumbnailStrip::Clear() {
  // Deletes the items, so the map of pointers to them has to be emptied along with it. nextId_ is
  // not reset: a late result from the previous run then cannot match a tile of the new one.
  clear();
  items_.clear();
  bytes_.clear();
  thumbnailBytes_ = 0;
  oldestLive_->store(nextId_);
  decoders_.clear();  // what has not started yet is for tiles that have gone
}

void ThumbnailStrip::Decode(quint64 id, const QString& path) {
  decoders_.start([this, id, path, oldest = oldestLive_] {
    // This only saves work. A tile can still go after the check, and OnDecoded copes with that by
    // looking the id up.
    if (id < oldest->load()) {
      return;  // its tile has gone
    }
    const QImage image = ReadThumbnail(path);
    // The strip outlives its decoders (its destructor waits for them); the call is dropped if
    // it is destroyed before the call is delivered.
    QMetaObject::invokeMethod(
        this, [this, id, image] { OnDecoded(id, image); }, Qt::QueuedConnection);
  });
}

void ThumbnailStrip::OnDecoded(quint64 id, const QImage& image) {
  const auto it = items_.find(id);
  if (it == items_.end()) {
    return;
  }
  if (image.isNull()) {
    it->second->setIcon(unreadable_);
  } else {
    // The pixmap is made here because this runs on the GUI thread.
    it->second->setIcon(QIcon(QPixmap::fromImage(image)));
    bytes_[id] = image.sizeInBytes();
    thumbnailBytes_ += image.sizeInBytes();
  }
  // An unreadable picture counts and signals too; a result whose tile has gone does neither.
  ++decoded_;
  emit thumbnailShown();
}

QString ThumbnailStrip::PathAt(int row) const {
  // A row outside the list gives no item and so an empty path, on which OpenPicture and OpenFolder
  // do nothing.
  const QListWidgetItem* tile = item(row);
  return tile == nullptr ? QString() : tile->data(kPathRole).toString();
}

void ThumbnailStrip::OpenPicture(int row) {
  const QString path = PathAt(row);
  if (!path.isEmpty()) {
    OpenLocalPath(window(), path, LocalKind::kPicture);
  }
}

void ThumbnailStrip::OpenFolder(int row) {
  const QString path = PathAt(row);
  if (!path.isEmpty()) {
    OpenLocalPath(window(), QFileInfo(path).absolutePath(), LocalKind::kFolder);
  }
}

void ThumbnailStrip::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentRow() >= 0) {
    OpenPicture(currentRow());
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void ThumbnailStrip::contextMenuEvent(QContextMenuEvent* event) {
  // Away from any tile, itemAt gives null and row() gives -1, so no menu appears.
  const int at = row(itemAt(event->pos()));
  if (at < 0) {
    return;
  }
  QMenu menu(this);
  QAction* open = menu.addAction(QStringLiteral("打开图片"));
  // A failed tile can still open its folder, but not a picture.
  open->setEnabled(item(at)->data(kStateRole).toInt() != static_cast<int>(PictureState::kFailed));
  QAction* folder = menu.addAction(QStringLiteral("打开所在文件夹"));
  const QAction* chosen = menu.exec(event->globalPos());
  if (chosen == open) {
    OpenPicture(at);
  } else if (chosen == folder) {
    OpenFolder(at);
  }
}

}  // namespace tarnwick
