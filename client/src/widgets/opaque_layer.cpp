/*
 * Draws a layer's texture as one rectangle with blending switched off. OpaqueLayerEffect takes the
 * texture from its source's provider in updatePaintNode() and passes it to a LayerNode, which
 * holds the geometry and the material. Before a frame is rendered the node's preprocess()
 * refreshes the layer; the shader then uploads the matrix, binds the texture and turns blending
 * off in the pipeline state. Where Qt's built-in shader files are not found, the node uses the
 * stock opaque texture material instead.
 */
#include "widgets/opaque_layer.h"

#include <QFile>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QSGMaterialShader>
#include <QSGTexture>
#include <QSGTextureMaterial>
#include <QSGTextureProvider>
#include <cstring>

namespace velloran {

namespace {

// The scene graph's own plain texture shaders (a matrix and one texture, no opacity), with
// blending switched off: with no depth buffer every item is drawn in the blended pass.
const QString kVertexShader = QStringLiteral(":/qt-project.org/scenegraph/shaders_ng/opaquetexture.vert.qsb");
const QString kFragmentShader = QStringLiteral(":/qt-project.org/scenegraph/shaders_ng/opaquetexture.frag.qsb");

bool shadersPresent() {
  // Looked up once per process, so a node's constructor and its setTexture() choose the same
  // material.
  static const bool present = QFile::exists(kVertexShader) && QFile::exists(kFragmentShader);
  return present;
}

class UnblendedShader : public QSGMaterialShader {
 public:
  UnblendedShader() {
    setShaderFileName(VertexStage, kVertexShader);
    setShaderFileName(FragmentStage, kFragmentShader);
    // Without this flag the scene graph does not call updateGraphicsPipelineState().
    setFlag(UpdatesGraphicsPipelineState);
  }
  bool updateUniformData(RenderState &state, QSGMaterial *, QSGMaterial *) override {
    if (!state.isMatrixDirty()) return false;
    const QMatrix4x4 m = state.combinedMatrix();
    // A 4x4 matrix of floats is 16 * 4 = 64 bytes, and it is the whole uniform block these shaders
    // need.
    std::memcpy(state.uniformData()->data(), m.constData(), 64);
    return true;
  }
  void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *material,
                          QSGMaterial *) override;
  bool updateGraphicsPipelineState(RenderState &, GraphicsPipelineState *ps, QSGMaterial *, QSGMaterial *) override {
    // True tells the renderer that the state was changed, so it is returned just when blending was
    // on.
    if (!ps->blendEnable) return false;
    ps->blendEnable = false;
    return true;
  }
};

class UnblendedMaterial : public QSGMaterial {
 public:
  QSGMaterialType *type() const override {
    // The address of this static identifies the material type, so it has to be the same for every
    // instance.
    static QSGMaterialType type;
    return &type;
  }
  QSGMaterialShader *createShader(QSGRendererInterface::RenderMode) const override { return new UnblendedShader; }
  // Zero lets the renderer treat two nodes as having the same material state; the pointer order
  // otherwise serves sorting. The cast relies on the renderer comparing materials of one type.
  int compare(const QSGMaterial *other) const override {
    const auto *o = static_cast<const UnblendedMaterial *>(other);
    return texture == o->texture ? 0 : (texture < o->texture ? -1 : 1);
  }
  QSGTexture *texture = nullptr;
};

void UnblendedShader::updateSampledImage(RenderState &state, int binding, QSGTexture **texture,
                                         QSGMaterial *material, QSGMaterial *) {
  if (binding != 1) return;
  QSGTexture *t = static_cast<UnblendedMaterial *>(material)->texture;
  // Pending uploads of the texture have to be queued before the draw call samples it.
  t->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
  *texture = t;
}

// Brings a layer's texture up to date before each frame draws it, as the scene graph's own
// consumers of a layer do.
class LayerNode : public QSGGeometryNode {
 public:
  // Four vertices make the rectangle. Geometry and materials are members, so the node gets no
  // ownership flags for them.
  LayerNode() : geometry_(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4) {
    setGeometry(&geometry_);
    // Makes the renderer call preprocess() before it draws the node.
    setFlag(UsePreprocess);
    if (shadersPresent()) {
      setMaterial(&unblended_);
    } else {
      setMaterial(&fallback_);
    }
  }
  void setTexture(QSGTexture *texture, const QRectF &rect) {
    // Nearest filtering copies texels unmixed when the layer is drawn 1:1.
    texture->setFiltering(QSGTexture::Nearest);
    if (shadersPresent()) {
      unblended_.texture = texture;
    } else {
      fallback_.setTexture(texture);
      fallback_.setFiltering(QSGTexture::Nearest);
    }
    texture_ = texture;
    QSGGeometry::updateTexturedRectGeometry(&geometry_, rect, texture->normalizedTextureSubRect());
    markDirty(DirtyMaterial | DirtyGeometry);
  }
  void preprocess() override {
    // updateTexture() renders the layer again if it has changed; a texture that is not dynamic
    // needs no such step.
    if (auto *dynamic = qobject_cast<QSGDynamicTexture *>(texture_.data())) dynamic->updateTexture();
  }

 private:
  QSGGeometry geometry_;
  UnblendedMaterial unblended_;
  QSGOpaqueTextureMaterial fallback_;
  QPointer<QSGTexture> texture_;
};

}  // namespace

OpaqueLayerEffect::OpaqueLayerEffect(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

void OpaqueLayerEffect::setSource(QQuickItem *source) {
  if (source == source_) return;
  source_ = source;
  Q_EMIT sourceChanged();
  update();
}

// Runs while the GUI thread is blocked. The queued connection brings update() back to the item's
// own thread, and its unique flag stops repeated syncs from adding duplicates.
QSGNode *OpaqueLayerEffect::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
  QSGTextureProvider *provider = source_ && source_->isTextureProvider() ? source_->textureProvider() : nullptr;
  QSGTexture *texture = provider ? provider->texture() : nullptr;
  if (!texture || width() <= 0 || height() <= 0) {
    // The returned node replaces the old one, so the old one is deleted here when there is nothing
    // to draw.
    delete old;
    return nullptr;
  }
  // A new texture (the layer was resized or rebuilt) comes with the next sync.
  connect(provider, &QSGTextureProvider::textureChanged, this, &QQuickItem::update,
          Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
  auto *node = static_cast<LayerNode *>(old);
  if (!node) node = new LayerNode;
  node->setTexture(texture, boundingRect());
  return node;
}

}  // namespace velloran
