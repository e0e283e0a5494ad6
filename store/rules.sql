-- The rule database that comes with Tarnwick ("config.nrk").
-- The build turns this file into the encrypted database with tarnwick-mkdb; edit the rule sets
-- here. Every rule set has a test page in tests/data/rules/ (tests/job/shipped_rules_test.cpp).
-- Addresses are resolved against the page as a browser does, so "/x", "//host/x" and "../x"
-- need nothing of the rule. New rule sets go at the end, so the ids of the others stay.
--
-- kstart / kend: the keywords right before and right after a picture address.
-- kinclude / kexclude: keep only addresses containing / drop addresses containing; either may
--   list alternatives separated by "|" (kept when containing any include alternative, dropped
--   when containing any exclude alternative).
-- kold / knew: replacements, "|"-separated alternatives paired by position (equal bar counts).
-- htmlstart / htmlend: only the page text between these keywords is searched.

CREATE TABLE DataSet (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  kstart TEXT,
  kend TEXT,
  kinclude TEXT,
  kexclude TEXT,
  kold TEXT,
  knew TEXT,
  htmlstart TEXT,
  htmlend TEXT
);

-- The automatic rule set comes first in the type list, with id 0 (below every id the table
-- gives): it reads each page as a browser builds it and takes the pictures a reader sees. Both
-- of its keywords are the marker U+FDD0 (a Unicode noncharacter no page or typed keyword holds)
-- followed by "auto"; its other six keywords work as for any rule set.
INSERT INTO DataSet (id, name, kstart, kend, kinclude, kexclude, kold, knew, htmlstart, htmlend)
VALUES (0, '自动识别（网页中的图片）', char(64976) || 'auto', char(64976) || 'auto', '', '', '', '',
        '', '');

-- A database whose user_version is below 1 is given the automatic rule set when it is opened
-- (AddAutomaticRuleSet); this one has it.
PRAGMA user_version = 1;

INSERT INTO DataSet (name, kstart, kend, kinclude, kexclude, kold, knew, htmlstart, htmlend)
VALUES
  -- Pictures written straight into the page: <img src="...">; scripts and the data: placeholders
  -- of lazy loading are left out.
  ('普通图片（src）', 'src="', '"', '', '.js|data:', '', '', '', ''),
  -- Lazy-loaded pictures: the real address waits in a data attribute.
  ('延迟加载图片（data-original）', 'data-original="', '"', '', 'data:', '', '', '', ''),
  ('延迟加载图片（data-src）', 'data-src="', '"', '', 'data:', '', '', '', ''),
  ('延迟加载图片（data-lazy-src）', 'data-lazy-src="', '"', '', 'data:', '', '', '', ''),
  -- Thumbnails linked to their full-size pictures: <a href="big.jpg"><img ...></a>, the
  -- extension in either letter case. The links of the page's head (style sheets, icons) are
  -- not read.
  ('大图链接（jpg）', 'href="', '"', '.jpg|.jpeg|.JPG|.JPEG', '', '', '', '<body', ''),
  ('大图链接（png）', 'href="', '"', '.png|.PNG', '', '', '', '<body', ''),
  ('大图链接（webp）', 'href="', '"', '.webp|.WEBP', '', '', '', '<body', ''),
  -- Discuz forum attachments: <img ... zoomfile="data/attachment/..." file="data/attachment/...">.
  -- The leading space keeps zoomfile=" from matching as well; a thumbnail the forum made
  -- ("a.jpg.thumb.jpg") becomes its picture ("a.jpg").
  ('论坛附件（Discuz）', ' file="', '"', 'data/attachment/', '', '.thumb.jpg', '', '', ''),
  -- Thumbnail addresses turned into full-size ones: /thumb/a_thumb.jpg -> /large/a.jpg.
  ('缩略图转大图', 'src="', '"', '/thumb/', '', '_thumb.jpg|/thumb/', '.jpg|/large/', '', ''),
  ('大图链接（gif）', 'href="', '"', '.gif|.GIF', '', '', '', '<body', ''),
  ('大图链接（所有图片）', 'href="', '"',
   '.jpg|.jpeg|.png|.gif|.webp|.JPG|.JPEG|.PNG|.GIF|.WEBP', '', '', '', '<body', ''),
  -- Responsive pictures: the first candidate of srcset (or data-srcset), "a.jpg 1024w, ...".
  -- A candidate without a width or density after it runs into the closing quote and is dropped.
  ('响应式图片（srcset 第一项）', 'srcset="', ' ', '', 'data:|"', '', '', '', ''),
  -- The picture a page names for sharing: <meta property="og:image" content="...">.
  ('分享图片（og:image）', 'property="og:image" content="', '"', '', '', '', '', '', ''),
  -- WordPress galleries linked to their media files: the block editor writes href="...", the
  -- classic [gallery] shortcode href='...'. Only the text from the first gallery on is read.
  ('WordPress 相册（区块）', 'href="', '"', '/wp-content/uploads/', '', '', '',
   'wp-block-gallery', ''),
  ('WordPress 相册（经典）', 'href=''', '''', '/wp-content/uploads/', '', '', '',
   'class=''gallery ', '');
