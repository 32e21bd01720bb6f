// Fills the sitemap from the document index and opens pages in the frame.
window.$axure = window.$axure || {};
$axure.loadDocument = function (doc) {
  $axure.document = doc;
  $(function () {
    var list = document.getElementById("pages");
    var frame = document.getElementById("mainFrame");
    function add(node, depth) {
      var item = document.createElement("li");
      item.textContent = node.pageName;
      if (depth > 0) { item.className = "child"; }
      item.onclick = function () { frame.setAttribute("src", encodeURI(node.url)); };
      list.appendChild(item);
      (node.children || []).forEach(function (child) { add(child, depth + 1); });
    }
    doc.sitemap.rootNodes.forEach(function (node) { add(node, 0); });
  });
};
