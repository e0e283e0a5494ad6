#pragma once

#include <QIcon>
#include <QListWidget>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "window/window_ops.h"

namespace tarnwick {

// The pictures of the current run as tiles, the newest first: a saved picture shows its
// thumbnail (decoded off the GUI thread at tile size with Qt's image readers), a failed one a
// marked tile with its reason as tool tip. Double-click (or Enter) opens the picture; the context
// menu opens it or its folder. At most kMaxTiles are kept: past that the oldest tile goes, so a
// run of 10,000 pictures holds no more than kMaxTiles thumbnails (ThumbnailBytes()). GUI thread
// only.
class ThumbnailStrip : public QListWidget {
  Q_OBJECT

 public:
  static constexpr int kTileSize = 72;   // the thumbnails' longer side, in pixels
  static constexpr int kMaxTiles = 400;  // tiles kept
  static constexpr int kDecoders = 2;    // threads that decode thumbnails
  // The roles of a tile's item data.
  static constexpr int kPathRole = Qt::UserRole + 1;
  static constexpr int kStateRole = Qt::UserRole + 2;
  static constexpr int kIdRole = Qt::UserRole + 3;

  explicit ThumbnailStrip(QWidget* parent = nullptr);
  // Waits for the decoders still running (each decodes one thumbnail).
  ~ThumbnailStrip() override;

  // A picture of the run has ended (saved or failed): its tile goes first.
  void AddPicture(const PictureTile& tile);
  // A new run: no tiles.
  void Clear();

  // The memory the thumbnails of the tiles hold, in bytes.
  qint64 ThumbnailBytes() const { return thumbnailBytes_; }
  // Thumbnails decoded and shown so far (tests wait on it).
  int Decoded() const { return decoded_; }
  QString PathAt(int row) const;

  // Opens the picture of a tile, or the folder it lies in, with the desktop's default
  // application; says in the window which file and why when that cannot be done.
  void OpenPicture(int row);
  void OpenFolder(int row);

 signals:
  void thumbnailShown();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Decode(quint64 id, const QString& path);
  void OnDecoded(quint64 id, const QImage& image);
  void DropOldest();

  QThreadPool decoders_;
  // Tiles older than this have gone: their pending decodes are skipped. Shared with the decoders.
  std::shared_ptr<std::atomic<quint64>> oldestLive_;
  quint64 nextId_ = 0;
  std::map<quint64, QListWidgetItem*> items_;
  std::map<quint64, qint64> bytes_;
  qint64 thumbnailBytes_ = 0;
  int decoded_ = 0;
  QIcon waiting_;
  QIcon failed_;
  QIcon unreadable_;
};

}  // namespace tarnwick
