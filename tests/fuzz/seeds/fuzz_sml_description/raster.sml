<?xml version="1.0" ?>
<HEADER_INFO>
  <RasterInfo>
    <NrOfLinesPerImage>100</NrOfLinesPerImage>
    <NrOfPixelsPerLine>200</NrOfPixelsPerLine>
    <CellType>Float</CellType>
    <NullCellValue>NaN</NullCellValue>
    <OtherInfo>
      <MatrixString NumberOfRows="2" NumberOfColumns="2">
        <MatrixRowString ID="0"><ValueString ID="0">SOFTWARE</ValueString><ValueString ID="1">x &amp; y</ValueString></MatrixRowString>
        <MatrixRowString ID="1"><ValueString ID="0">DATE</ValueString><ValueString ID="1">&quot;&quot;</ValueString></MatrixRowString>
      </MatrixString>
    </OtherInfo>
  </RasterInfo>
  <ChannelInfo>
    <Description><VectorString NumberOfElements="2"><ValueString>VV</ValueString><ValueString>VH</ValueString></VectorString></Description>
  </ChannelInfo>
  <RasterInfo>
    <NrOfChannels>2</NrOfChannels>
  </RasterInfo>
</HEADER_INFO>
