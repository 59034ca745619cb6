<?xml version="1.0" encoding="UTF-8"?>
<!-- The DOCX converter's page, from the prepared document: paragraphs and
     headings, runs with their bold and italic, tabs at their stops, line and
     cover-page breaks, tables, list items by bullet or number, links
     (w:hlink with w:dest), and the pictures made ready as img and a
     elements or as the src of a VML fill. Elements are matched by their
     qualified names as the document writes them. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="no"/>

  <xsl:template match="/">
    <html>
      <head><meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/></head>
      <body><xsl:apply-templates select="*[name()='w:document']/*[name()='w:body']/*"/></body>
    </html>
  </xsl:template>

  <!-- Block content. -->
  <xsl:template match="*[name()='w:p']">
    <xsl:variable name="style" select="*[name()='w:pPr']/*[name()='w:pStyle']/@*[name()='w:val']"/>
    <xsl:variable name="own" select="*[name()='w:pPr']/*[name()='w:numPr']"/>
    <!-- Without its own numbering a paragraph takes its style's. -->
    <xsl:variable name="numbering" select="$own | /*/*[name()='w:styles']/*[name()='w:style'][@*[name()='w:styleId'] = $style][not($own)]/*[name()='w:pPr']/*[name()='w:numPr']"/>
    <xsl:choose>
      <xsl:when test="starts-with($style, 'Heading') and string-length($style) = 8 and contains('123456', substring($style, 8, 1))">
        <xsl:element name="{concat('h', substring($style, 8, 1))}"><xsl:apply-templates select="*"/></xsl:element>
      </xsl:when>
      <xsl:when test="$style = 'Title'"><h1><xsl:apply-templates select="*"/></h1></xsl:when>
      <xsl:when test="$numbering/*[name()='w:numId']">
        <xsl:variable name="level" select="number(concat('0', $numbering/*[name()='w:ilvl']/@*[name()='w:val']))"/>
        <xsl:variable name="item">
          <li style="margin-left: {$level * 2}em"><xsl:apply-templates select="*"/></li>
        </xsl:variable>
        <xsl:choose>
          <xsl:when test="$numbering/*[name()='w:ilvl']/@isBullet = 'true'"><ul><xsl:copy-of select="$item"/></ul></xsl:when>
          <xsl:otherwise><ol><xsl:copy-of select="$item"/></ol></xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <xsl:otherwise><p><xsl:apply-templates select="*"/></p></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="*[name()='w:tbl']">
    <table border="1" cellspacing="0" cellpadding="2">
      <xsl:for-each select="*[name()='w:tr']">
        <tr>
          <xsl:for-each select="*[name()='w:tc']">
            <td><xsl:apply-templates select="*"/></td>
          </xsl:for-each>
        </tr>
      </xsl:for-each>
    </table>
  </xsl:template>

  <xsl:template match="*[name()='w:sdt']">
    <xsl:apply-templates select="*[name()='w:sdtContent']/*"/>
  </xsl:template>

  <!-- Inline content. -->
  <xsl:template match="*[name()='w:r']">
    <span class="{@textClass}">
      <xsl:variable name="properties" select="*[name()='w:rPr']"/>
      <xsl:variable name="bold" select="$properties/*[name()='w:b'][not(@*[name()='w:val']='0' or @*[name()='w:val']='false')]"/>
      <xsl:variable name="italic" select="$properties/*[name()='w:i'][not(@*[name()='w:val']='0' or @*[name()='w:val']='false')]"/>
      <xsl:choose>
        <xsl:when test="$bold and $italic"><b><i><xsl:apply-templates select="*"/></i></b></xsl:when>
        <xsl:when test="$bold"><b><xsl:apply-templates select="*"/></b></xsl:when>
        <xsl:when test="$italic"><i><xsl:apply-templates select="*"/></i></xsl:when>
        <xsl:otherwise><xsl:apply-templates select="*"/></xsl:otherwise>
      </xsl:choose>
    </span>
  </xsl:template>

  <xsl:template match="*[name()='w:t']"><xsl:value-of select="."/></xsl:template>

  <xsl:template match="*[name()='w:tab']">
    <xsl:choose>
      <xsl:when test="@*[name()='w:pos'] != ''">
        <span class="tab" style="display: inline-block; width: {number(@*[name()='w:pos']) div 20}pt"><xsl:text> </xsl:text></span>
      </xsl:when>
      <xsl:otherwise><xsl:text>&#9;</xsl:text></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template match="*[name()='w:br' or name()='w:cr']"><br/></xsl:template>

  <xsl:template match="*[name()='w:lastRenderedPageBreak']">
    <xsl:if test="@Coverpage = 'yes'"><hr class="coverpage"/></xsl:if>
  </xsl:template>

  <xsl:template match="*[name()='w:hlink']">
    <a href="{@*[name()='w:dest']}"><xsl:apply-templates select="*"/></a>
  </xsl:template>

  <xsl:template match="*[name()='w:hyperlink' or name()='w:smartTag' or name()='w:ins' or name()='w:fldSimple']">
    <xsl:apply-templates select="*"/>
  </xsl:template>

  <!-- Pictures made ready by the preprocessing. -->
  <xsl:template match="*[local-name()='img']">
    <img><xsl:copy-of select="@*"/></img>
  </xsl:template>

  <xsl:template match="*[local-name()='a']">
    <a><xsl:copy-of select="@*"/><xsl:apply-templates select="*"/></a>
  </xsl:template>

  <xsl:template match="*[name()='w:pict' or name()='w:object']">
    <xsl:for-each select=".//*[name()='v:fill'][@src != 'word/']">
      <img src="{@src}"/>
    </xsl:for-each>
  </xsl:template>

  <xsl:template match="*"/>
  <xsl:template match="text()"/>
</xsl:stylesheet>
