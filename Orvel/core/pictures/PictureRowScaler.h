#pragma once
// Scales a picture down as its rows come from a decoder, top to bottom,
// straight into the picture handed back: each pixel the average of the
// source area it covers (an area average, as the toolkit's smooth scaling
// of a JPEG does). Only two rows of sums are held, never the whole source
// picture: a 24 MP camera JPEG decoded at 3/8 for a 1,920 x 1,080 view
// would otherwise be held whole (13.5 MB, touched once) and then scaled.
#include <QImage>
#include <QSize>
#include <QtGlobal>
#include <vector>

class CPictureRowScaler {
public:
    // Rows of source.width() pixels, source.height() of them, in the
    // target's pixel layout (4 bytes a pixel for 32-bit formats, 1 for
    // Format_Grayscale8), into target, already made at its size. Each row
    // written to target once its sources are all in.
    CPictureRowScaler(const QSize& source, QImage& target);
    CPictureRowScaler(const CPictureRowScaler&) = delete;
    CPictureRowScaler& operator=(const CPictureRowScaler&) = delete;

    // False for a target the scaler cannot write (null, another depth).
    bool isValid() const { return m_channels > 0; }
    // The next source row, top down.
    void addRow(const uchar* row);
    // What the scaler holds for a target of that width and a source of that
    // width, in bytes.
    static qint64 heldBytes(int sourceWidth, int targetWidth, int channels);

private:
    void emitRow();

    QImage& m_target;
    int m_channels = 0;
    int m_sourceWidth = 0;
    int m_sourceHeight = 0;
    int m_targetWidth = 0;
    int m_targetHeight = 0;
    // Horizontal taps: target pixel x takes source pixels from
    // m_first[x], weights m_weights[m_offset[x] .. m_offset[x + 1]), which
    // add up to 1 << 16.
    std::vector<int> m_first;
    std::vector<int> m_offset;
    std::vector<quint32> m_weights;
    // The current source row scaled across (values times 256), and the
    // weighted sum of such rows for the target row being made.
    std::vector<quint32> m_across;
    std::vector<quint32> m_sum;
    int m_sourceRow = 0;
    int m_targetRow = 0;
    // Of the target row being made, the weight given so far (of 1 << 12).
    quint32 m_given = 0;
};
