-- The rule database that comes with Tarnwick ("config.nrk").
-- The build turns this file into the encrypted database with tarnwick-mkdb; edit the rule sets
-- here. Every rule set has a test page in tests/data/rules/.
--
-- kstart / kend: the keywords right before and right after a picture address.
-- kinclude / kexclude: keep only addresses containing / drop addresses containing.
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

INSERT INTO DataSet (name, kstart, kend, kinclude, kexclude, kold, knew, htmlstart, htmlend)
VALUES
  -- Pictures written straight into the page: <img src="...">; scripts are left out.
  ('普通图片（src）', 'src="', '"', '', '.js', '', '', '', ''),
  -- Lazy-loaded pictures: the real address waits in a data attribute.
  ('延迟加载图片（data-original）', 'data-original="', '"', '', '', '', '', '', ''),
  ('延迟加载图片（data-src）', 'data-src="', '"', '', '', '', '', '', ''),
  ('延迟加载图片（data-lazy-src）', 'data-lazy-src="', '"', '', '', '', '', '', ''),
  -- Thumbnails linked to their full-size pictures: <a href="big.jpg"><img ...></a>.
  ('大图链接（jpg）', 'href="', '"', '.jpg', '', '', '', '', ''),
  ('大图链接（png）', 'href="', '"', '.png', '', '', '', '', ''),
  ('大图链接（webp）', 'href="', '"', '.webp', '', '', '', '', ''),
  -- Discuz forum attachments: <img ... zoomfile="data/attachment/..." file="data/attachment/...">.
  -- The leading space keeps zoomfile=" from matching as well.
  ('论坛附件（Discuz）', ' file="', '"', 'data/attachment/', '', '', '', '', ''),
  -- Thumbnail addresses turned into full-size ones: /thumb/a_thumb.jpg -> /large/a.jpg.
  ('缩略图转大图', 'src="', '"', '/thumb/', '', '_thumb.jpg|/thumb/', '.jpg|/large/', '', '');
